// Compound files: the "Preview" stream, read through libgsf.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "imaging/bitmap.h"
#include "imaging/text_exception.h"
#include "model/dwg_preview.h"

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
