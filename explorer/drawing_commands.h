#pragma once

#include <string>

namespace folv {

// The path the last Insert handed to its host. It stays valid after the dialog has closed,
// for as long as the library is loaded, because the host may use it then.
const std::u16string& InsertedDrawingPath();

}  // namespace folv
