#include "tools/folvthumb/file_uri.h"

#include <cctype>

namespace folv {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "scheme://..." with a scheme as URIs spell it.
bool HasScheme(std::string_view argument) {
    const auto end = argument.find("://");
    if (end == std::string_view::npos || end == 0 ||
        !std::isalpha(static_cast<unsigned char>(argument[0])))
        return false;
    for (char c : argument.substr(0, end)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

}  // namespace

bool LocalPathFromArgument(std::string_view argument, std::string& path) {
    constexpr std::string_view kScheme = "file://";
    // A NUL would cut the path short: some other file would be read or written.
    if (argument.find('\0') != std::string_view::npos)
        return false;
    if (argument.substr(0, kScheme.size()) != kScheme) {
        if (HasScheme(argument))
            return false;
        path = argument;
        return true;
    }
    std::string_view rest = argument.substr(kScheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return false;
    // The slash after the host is kept, so the decoded path starts with "/".
    rest.remove_prefix(slash);
    path.clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // An escape needs two hex digits, so "%2" at the end or "%zz" fails. %00 is refused just
        // like a raw NUL.
        const int high = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0')
            return false;
        path += byte;
        i += 2;
    }
    return true;
}

}  // namespace folv
