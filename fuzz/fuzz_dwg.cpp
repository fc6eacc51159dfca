// Drawings: the version signature, the image data area and its BMP or PNG record.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "imaging/bitmap.h"
#include "imaging/text_exception.h"
#include "model/dwg_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    const std::u16string& path = file.Hold(data, size);

    std::vector<std::uint8_t> record;
    folv::CDwgPreview(folv::BuildKind::Plugin).ReadPreviewRecord(path, record);
    // The exchange takes whatever a record holds.
    folv::CDwgPreview::InvertBlackAndWhite(record, size > 0 ? data[0] * 0x010101u : 0);

    CWinBmpEx bitmap;
    try {
        folv::LoadDwgPreview(path, bitmap, folv::BuildKind::Library);
    } catch (const PLTextException&) {
        // A bitmap that cannot be made; the cell shows nothing.
    }
    return 0;
}
