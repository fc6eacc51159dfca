// Stands for the CAD program's executable: only its file name matters to the explorer.

extern "C" __attribute__((visibility("default"))) int FolvFixtureCadProgram(void) {
    return 1;
}
