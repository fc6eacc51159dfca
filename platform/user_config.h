#pragma once

#include <string>

namespace folv {

// The user's own folder for Folvane's files: $XDG_CONFIG_HOME/folvane/, or
// ~/.config/folvane/ when that is unset or not absolute (HOME, else the password entry).
// Made, private to the user, when missing. Ends with the separator; empty when the user has
// no home or the folder cannot be made.
std::u16string UserConfigFolder();

}  // namespace folv
