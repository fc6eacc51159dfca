#pragma once

#include <string>
#include <string_view>

namespace folv {

// A file argument as a file manager may give it: a local path, or a file:// URI (host empty
// or "localhost", %XX escapes) that stands for one. False, with `path` unspecified, for
// another scheme, another host, a broken escape or a NUL, escaped or not.
bool LocalPathFromArgument(std::string_view argument, std::string& path);

}  // namespace folv
