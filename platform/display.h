#pragma once

#include <string>

namespace folv {

// Why no window can open in this process: empty when one of the window platforms Qt would
// try can start, else a sentence for the user. Qt ends the whole process when none of them
// starts, so a program, and above all a library running inside someone else's, asks first.
// QT_QPA_PLATFORM names the platforms as it does for Qt; X and Wayland are tried for real.
std::string WindowProblem();

}  // namespace folv
