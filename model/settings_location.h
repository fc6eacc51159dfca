#pragma once

#include <string>
#include <string_view>

namespace folv {

// Where one run keeps FOLVANE.INI, chosen from the folder of the library (or of the host's
// start file), `folder`, ending with the separator.
struct SettingsPlace {
    // The file the run reads and writes; empty when the user's own folder cannot be made.
    std::u16string path;
    // An administrator's FOLVANE.INI beside an installed library: the pages of a first run,
    // never written. Empty when there is none.
    std::u16string defaults;
    // The installed sample folder, which the first page of a new file shows. Empty outside
    // an install.
    std::u16string samples;
};

// The install's data folder (share/folvane/ under the prefix) seen from the library's folder,
// or empty when `folder` is not part of an install (a build tree, a copy).
std::u16string InstalledDataFolder(std::u16string_view folder);

// Beside the program when the user owns its folder and it is not an install: a build tree or
// a copy, as it always was (also a folder that is not there, whose file then cannot be made).
// Otherwise (an install under /usr, or anyone else's folder) the user's own folder
// (UserConfigFolder), for root too, so that no run writes into an install and no user's pages
// land in another's file.
SettingsPlace ChooseSettingsPlace(std::u16string_view folder);

}  // namespace folv
