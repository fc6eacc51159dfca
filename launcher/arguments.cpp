/*
 * Turns the first argument into an absolute, lexically normalised path; a missing or empty
 * argument, or a failure to make it absolute, gives an empty string.
 */
#include "launcher/arguments.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/text.h"

namespace folv {

std::u16string StartPathFromArguments(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr || argv[1][0] == '\0')
        return {};
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(argv[1], error);
    if (error)
        return {};
    return FromFsPath(path.lexically_normal());
}

}  // namespace folv
