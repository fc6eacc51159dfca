#include <cstring>
#include <new>

#include "fuzz/fuzz_decoder.h"
#include "imaging/data_source.h"
#include "imaging/tiff_decoder.h"
#include "tools/fixtures/on_demand_source.h"

// The input's length picks the box the picture is reduced for and whether the bytes are
// handed over in memory or read piecewise as from a file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PLTIFFDecoder decoder;
    static constexpr PLPoint kBoxes[] = {{0, 0}, {85, 63}, {223, 162}, {1, 1}, {16, 4000}};
    decoder.SetFitBox(kBoxes[size % (sizeof kBoxes / sizeof kBoxes[0])]);
    CWinBmpEx bmp;
    try {
        if (size % 2 == 0) {
            decoder.DecodeMemory(data, size, bmp, 0);
        } else {
            folv::fixtures::OnDemandSource source(data, size);
            try {
                decoder.Open(&source);
                decoder.DecodeInto(bmp, 0);
            } catch (...) {
                decoder.Close();
                throw;
            }
            decoder.Close();
        }
    } catch (const PLTextException&) {
    } catch (const std::bad_alloc&) {
        // DecodeFile turns this into the library's exception; the piecewise path is ours.
    }
    return 0;
}
