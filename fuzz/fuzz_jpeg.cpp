#include "fuzz/fuzz_decoder.h"
#include "imaging/jpeg_decoder.h"

// Also through the scaled decode: the input's length picks the box the picture is fitted into.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PLJPEGDecoder decoder;
    static constexpr PLPoint kBoxes[] = {{0, 0}, {85, 63}, {223, 162}, {1, 1}, {16, 4000}};
    decoder.SetFitBox(kBoxes[size % (sizeof kBoxes / sizeof kBoxes[0])]);
    CWinBmpEx bmp;
    try {
        decoder.DecodeMemory(data, size, bmp, 0);
    } catch (const PLTextException&) {
    }
    return 0;
}
