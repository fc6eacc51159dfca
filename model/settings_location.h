#pragma once

#include <string>
#include <string_view>

namespace folv {

// The folder that keeps FOLVANE.INI, given the one beside the program (`folder`, ending
// with the separator). That folder wins when it holds the file (in any A-Z case) or can
// take a new one; otherwise, as in an install the user cannot write to, the user's own
// configuration folder: $XDG_CONFIG_HOME/folvane/, or ~/.config/folvane/ when that is unset
// or not absolute. That folder is made when missing; when it cannot be, the caller's
// attempt to create the file reports the failure.
std::u16string SettingsFolder(std::u16string_view folder);

}  // namespace folv
