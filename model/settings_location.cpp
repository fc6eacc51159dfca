/*
 * Picks where a run reads and writes its settings file. InstalledDataFolder tells an install from
 * a build tree or copy by resolving a fixed relative path from the library's folder, and
 * ChooseSettingsPlace weighs that answer and the folder's owner to choose between the folder
 * itself and the user's own folder.
 */
#include "model/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "model/pages.h"
#include "platform/paths.h"
#include "platform/resolve.h"
#include "platform/text.h"
#include "platform/user_config.h"

#ifndef FOLV_DATA_FROM_LIBRARY_FOLDER
#define FOLV_DATA_FROM_LIBRARY_FOLDER "../../share/folvane"
#endif

namespace folv {
namespace {

bool StatPath(const std::u16string& path, struct stat& st) {
    // stat follows links, so a link to a folder counts as a folder here.
    return ::stat(ToFsPath(path).c_str(), &st) == 0;
}

bool IsFolder(const std::u16string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsFile(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && StatPath(path, st) && S_ISREG(st.st_mode);
}

}  // namespace

std::u16string InstalledDataFolder(std::u16string_view folder) {
    if (folder.empty())
        return {};
    std::u16string data = std::u16string(folder);
    if (!EndsWithSeparator(data))
        data += kSeparator;
    data += FromUtf8(FOLV_DATA_FROM_LIBRARY_FOLDER);
    // The path as the user's pages will show it, without "../..".
    char* real = ::realpath(ToFsPath(data).c_str(), nullptr);
    // realpath fails when any part of the joined path is missing, so a folder outside an install
    // yields empty here.
    if (real == nullptr)
        return {};
    std::u16string canonical = FromFsPath(real);
    std::free(real);
    if (!IsFolder(canonical))
        return {};
    return EndsWithSeparator(canonical) ? canonical : canonical + kSeparator;
}

SettingsPlace ChooseSettingsPlace(std::u16string_view folder) {
    const std::u16string beside = std::u16string(folder);
    SettingsPlace place;
    place.path = beside + std::u16string(kSettingsFileName);
    struct stat st {};
    // A folder that is not there keeps its old failure: the file cannot be created.
    if (!StatPath(beside.empty() ? u"." : beside, st) || !S_ISDIR(st.st_mode))
        return place;
    // An empty folder is checked as the current one, though the settings path stays relative.
    const std::u16string data = InstalledDataFolder(beside.empty() ? u"." : beside);
    // Not an install and owned by the effective user: the file stays beside the library.
    if (data.empty() && st.st_uid == ::geteuid())
        return place;

    const std::u16string own = UserConfigFolder();
    // Without a user folder the path is left empty, and the run has no file to read or write.
    place.path = own.empty() ? std::u16string() : own + std::u16string(kSettingsFileName);
    if (const std::u16string admin = ResolveInFolder(beside, kSettingsFileName); IsFile(admin))
        place.defaults = admin;
    if (!data.empty() && IsFolder(data + u"sample/"))
        place.samples = data + u"sample/";
    return place;
}

}  // namespace folv
