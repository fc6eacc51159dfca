#include "launcher/arguments.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text.h"

namespace folv {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A local file:// URI as the path it names; anything else as it is.
std::string PathOfUri(std::string_view text) {
    constexpr std::string_view kScheme = "file://";
    if (text.substr(0, kScheme.size()) != kScheme)
        return std::string(text);
    std::string_view rest = text.substr(kScheme.size());
    // "file://localhost/p" and "file:///p" name the same file; another host names none here.
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/')
        return {};
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
            HexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

}  // namespace

std::u16string StartPathFromArguments(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        return {};
    const std::string given = PathOfUri(argv[1]);
    if (given.empty())
        return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(given, error);
    if (error)
        return {};
    return FromFsPath(path.lexically_normal());
}

}  // namespace folv
