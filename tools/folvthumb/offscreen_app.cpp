#include "tools/folvthumb/offscreen_app.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace folv {
namespace {

// An existing path that is not a folder: nothing can be made inside it, not even by root.
// /dev/null, or where it is missing (or a folder, in some odd sandbox) the program itself.
std::string PathThatIsNoFolder() {
    struct stat info {};
    if (::stat("/dev/null", &info) == 0 && !S_ISDIR(info.st_mode))
        return "/dev/null";
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    if (::stat(self, &info) == 0 && !S_ISDIR(info.st_mode))
        return self;
    return {};
}

// While Qt starts, its temporary folder is a path that is no folder: the look-up finds nothing
// and leaves nothing. Without such a path (a missing one would send Qt to the root folder)
// the variable is left alone.
class TemporaryFolderGuard {
  public:
    TemporaryFolderGuard() {
        const std::string noFolder = PathThatIsNoFolder();
        if (noFolder.empty())
            return;
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = std::string(old);
        active_ = ::setenv("TMPDIR", noFolder.c_str(), 1) == 0;
    }
    ~TemporaryFolderGuard() {
        if (!active_)
            return;
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TemporaryFolderGuard(const TemporaryFolderGuard&) = delete;
    TemporaryFolderGuard& operator=(const TemporaryFolderGuard&) = delete;

  private:
    std::optional<std::string> saved_;
    bool active_ = false;
};

}  // namespace

std::unique_ptr<QGuiApplication> StartOffscreenApp(char* programName) {
    // No screen to show on; what the thumbnailer prints is only its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char* argv[] = {programName, nullptr};
    const TemporaryFolderGuard guard;
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace folv
