// Drawing exchange files: text and binary groups, the release and the preview section,
// looked for from the end and from the start.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "imaging/bitmap.h"
#include "imaging/text_exception.h"
#include "model/dxf_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    const std::u16string& path = file.Hold(data, size);

    const folv::CDxfPreview reader;
    reader.GetVersion(path);
    std::vector<std::uint8_t> dib;
    reader.ReadPreviewBitmap(path, dib);

    CWinBmpEx bitmap;
    try {
        folv::LoadDxfPreview(path, bitmap);
    } catch (const PLTextException&) {
        // A bitmap that cannot be made; the cell shows nothing.
    }
    return 0;
}
