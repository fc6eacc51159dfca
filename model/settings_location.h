#pragma once

#include <string>
#include <string_view>

namespace folv {

// The folder that keeps FOLVANE.INI, given the one beside the program (`folder`, ending
// with the separator). That folder wins when it holds the file (in any A-Z case), can take
// a new one, or does not exist (creating the file then fails as it always did). A folder
// that exists but is closed to new files, as in an install the user cannot write to, gives
// the user's own configuration folder: $XDG_CONFIG_HOME/folvane/, or ~/.config/folvane/
// when that is unset or not absolute. That folder is made when missing; when it cannot be,
// the caller's attempt to create the file reports the failure.
std::u16string SettingsFolder(std::u16string_view folder);

}  // namespace folv
