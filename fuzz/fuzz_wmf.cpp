// Windows metafiles through the metafile decoder and our own player. The input's length picks
// the box the picture is drawn for, as the cells ask for it.

#include <QtGui/QGuiApplication>

#include <cstdlib>

#include "fuzz/fuzz_decoder.h"
#include "imaging/wemf_decoder.h"

// fontconfig keeps what it allocates for the first font it matches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Text is drawn only in a program with a GUI application; the fuzzers run as one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "fuzz";
    static char* qtArgv[] = {name, nullptr};
    static QGuiApplication* const app = new QGuiApplication(qtArgc, qtArgv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PLWEMFDecoder decoder;
    static constexpr PLPoint kBoxes[] = {{87, 65}, {300, 220}, {1, 1}, {16, 900}, {640, 480}};
    decoder.SetFitBox(kBoxes[size % (sizeof kBoxes / sizeof kBoxes[0])]);
    CWinBmpEx bmp;
    try {
        decoder.DecodeMemory(data, size, bmp, 0);
    } catch (const PLTextException&) {
    }
    return 0;
}
