#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/prompts.h"

namespace folv {

// The launcher's steps, with the search and the message boxes handed in so that tests can
// run them: find FOLVANE.DLL, load it, check its four exports, call thumb, unload.
// Returns the program's exit status: 0 once thumb has run, kLaunchFailed after one of the
// three messages (the library not found, not loadable, or lacking an export). A `startPath`
// (from the command line) is handed to the library's SetStartPath before thumb, when the
// library has that export.
constexpr int kLaunchFailed = 1;
int Launch(const std::function<std::optional<std::u16string>(std::u16string_view)>& search,
           Prompts& prompts, std::u16string_view startPath = {});

}  // namespace folv
