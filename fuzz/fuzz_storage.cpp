// Compound files: the "Preview" stream, read through libgsf.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "imaging/bitmap.h"
#include "imaging/text_exception.h"
#include "model/dwg_preview.h"

// libgsf drops a directory entry it has already made when the directory around it is
// malformed ("Root directory is not marked as such", invalid metabat items), and never frees
// it: about a hundred bytes a file, allocated inside gsf_infile_msole_new by functions it does
// not export, so this is as narrow as the stack can be named. We release what it returns
// (the sanitizer build's tests read valid compound files with the leak check on).
extern "C" const char* __asan_default_options() {
    // GLib and libgsf have no frame pointers: only the slow unwinder reaches the frame named.
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:gsf_infile_msole_new\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    CWinBmpEx bitmap;
    try {
        folv::LoadStoragePreview(file.Hold(data, size), bitmap);
    } catch (const PLTextException&) {
        // A bitmap that cannot be made; the cell shows nothing.
    }
    return 0;
}
