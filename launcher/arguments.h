#pragma once

#include <string>

namespace folv {

// The file or folder a desktop asks the launcher to show (`folvlaunch [FILE|FOLDER]`, the
// menu entry's %f), as an absolute path; empty when none is given. A relative path is taken
// from the current folder (the desktop entry's %f gives paths, never URIs). The bytes of the
// name are kept, whatever their encoding.
std::u16string StartPathFromArguments(int argc, char** argv);

}  // namespace folv
