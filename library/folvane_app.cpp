#include "library/folvane_app.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "explorer/dialog_profile.h"
#include "explorer/dib_static.h"
#include "explorer/qt_app_scope.h"
#include "explorer/qt_prompts.h"
#include "explorer/thumb_dlg.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace folv {

namespace {

// The file this code was loaded from, without folder and extension.
std::u16string LibraryName() {
    static const char here = 0;
    std::u16string name(FileNamePart(ModulePathOf(&here)));
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0)
        name.resize(dot);
    return name.empty() ? std::u16string(u"FOLVANE") : name;
}

}  // namespace

CFolvaneApp::CFolvaneApp() : appName_(LibraryName()) {
    SetSharedDecoder(&decoder_);
}

CFolvaneApp::~CFolvaneApp() {
    SetSharedDecoder(nullptr);
}

// Made when the library is loaded, in this order, and destroyed in reverse at unload.
std::u16string arxAppName;
CFolvaneApp theApp;
std::u16string startPath;

std::u16string& ArxAppName() {
    return arxAppName;
}

std::u16string& StartPath() {
    return startPath;
}

CFolvaneApp& TheApp() {
    return theApp;
}

int RunExplorer() {
    try {
        CFolvaneApp& app = TheApp();
        QtAppScope qt(ToUtf8(app.AppName()).c_str());
        if (!qt.Ready()) {
            // The host goes on; a host that shows no window of its own hears why here.
            std::fprintf(stderr, "%s: the browser cannot open its window: %s\n",
                         ToUtf8(app.AppName()).c_str(), qt.Problem().c_str());
            return 1;
        }
        QtPrompts prompts;
        CThumbDlg dialog(DialogProfile::Library(app.AppName()), ArxAppName(), prompts);
        dialog.SetStartPath(std::exchange(StartPath(), std::u16string()));
        prompts.SetOwner(&dialog);
        dialog.DoModal();
    } catch (const std::exception&) {
        // Nothing may cross the C boundary; the run is over either way.
    } catch (...) {
    }
    return 1;
}

}  // namespace folv
