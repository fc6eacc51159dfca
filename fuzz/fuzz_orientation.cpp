// The orientation tag of a photo, read from any bytes as folvthumb reads a JPEG or TIFF file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tools/folvthumb/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const folv::Orientation orientation =
        folv::ReadOrientation([=](std::uint64_t offset, void* out, std::size_t count) {
            if (offset > size || count > size - offset)
                return false;
            std::memcpy(out, data + offset, count);
            return true;
        });
    if (orientation.value < 1 || orientation.value > 8)
        std::abort();
    return 0;
}
