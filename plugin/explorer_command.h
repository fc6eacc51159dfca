#pragma once

namespace folx {

// The function behind FOLX, FOLVANE, (FOLX [folder]) and (FOLVANE [folder]): checks the
// release, runs the explorer and returns nil or (file folder command layer colour) to LISP.
// Returns normally in every case.
int RunExplorerCommand();

// The full path of this module's file.
const char16_t* ModulePath();

}  // namespace folx
