// The thumbnailer's file arguments: any bytes, as a caller may pass them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/folvthumb/file_uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view argument(reinterpret_cast<const char*>(data), size);
    std::string path;
    if (folv::LocalPathFromArgument(argument, path)) {
        // A decoded URI never grows, and a path never holds a NUL.
        if (path.size() > argument.size() || path.find('\0') != std::string::npos)
            std::abort();
    }
    return 0;
}
