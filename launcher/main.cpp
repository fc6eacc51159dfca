// folvlaunch [FILE|FOLDER]: starts the explorer outside AutoCAD, showing the file or folder
// given (from the desktop) in a page made for the run.

#include <cstdio>
#include <string>

#include "explorer/qt_app_scope.h"
#include "explorer/qt_prompts.h"
#include "launcher/arguments.h"
#include "launcher/launch.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "platform/text.h"

namespace {

// The launcher owns no window; a message box needs an application, made only then, so that
// the explorer library makes its own when it runs. Every message also goes to standard
// error, for whoever started the launcher from a shell or a script.
class LauncherPrompts final : public folv::Prompts {
  public:
    folv::PromptAnswer Message(const folv::MessageRequest& request) override {
        std::fprintf(stderr, "folvlaunch: %s\n", folv::ToUtf8(request.text).c_str());
        folv::QtAppScope qt("folvlaunch");
        if (!qt.Ready())
            return folv::PromptAnswer::Ok;
        folv::QtPrompts prompts;
        return prompts.Message(request);
    }
    std::optional<std::u16string> ChooseFile(const folv::FileRequest&) override {
        return std::nullopt;
    }
    std::optional<std::u16string> ChooseFolder(const folv::FolderRequest&) override {
        return std::nullopt;
    }
};

// Exit status when no window can open; Launch gives 0 and 1.
constexpr int kNoWindow = 2;

}  // namespace

int main(int argc, char** argv) {
    // Asked before anything is loaded: Qt would end the process where it cannot open a window.
    // The check lives as long as the run (see WindowCheck).
    const folv::WindowCheck check;
    if (!check.Problem().empty()) {
        std::fprintf(stderr, "folvlaunch: the browser cannot open its window: %s\n",
                     check.Problem().c_str());
        return kNoWindow;
    }
    LauncherPrompts prompts;
    const std::u16string startPath = folv::StartPathFromArguments(argc, argv);
    return folv::Launch(folv::SearchStandardPath, prompts, startPath);
}
