// Windows metafiles through the metafile decoder and our own player.

#include "fuzz/fuzz_decoder.h"
#include "fuzz/fuzz_metafile.h"
#include "imaging/wemf_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PLWEMFDecoder decoder;
    decoder.SetFitBox(MetafileFitBox(size));
    CWinBmpEx bmp;
    try {
        decoder.DecodeMemory(data, size, bmp, 0);
    } catch (const PLTextException&) {
    }
    return 0;
}
