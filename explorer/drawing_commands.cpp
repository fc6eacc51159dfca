// Open, Insert, XRef and Recover: the drawing chosen in the grid handed to the host, or (Open
// outside a host) to the page's program.

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <string>
#include <string_view>

#include "explorer/drawing_commands.h"
#include "explorer/qt_text.h"
#include "explorer/resources/string_table.h"
#include "explorer/thumb_dlg.h"
#include "explorer/thumb_dlg_ids.h"
#include "model/host_bridge.h"
#include "platform/resolve.h"
#include "platform/text.h"

using folv::FromQ;
using folv::ToQ;

using namespace folv::thumb_ids;

namespace {

constexpr int kGrayInsert = 0x008;

constexpr int kMsgCannotFindLink = 112;
constexpr int kMsgInvalidFileName = 113;
constexpr int kMsgUndefinedLink = 114;
constexpr int kMsgAutoCadOnly = 117;
constexpr int kMsgCannotOpenFile = 118;
constexpr int kMsgNoInsert = 119;
constexpr int kMsgNoLibraryHost = 120;
constexpr int kMsgNoXRef = 121;
constexpr int kMsgNoHost = 122;
constexpr int kMsgNoOpen = 127;
constexpr int kMsgIgnored = 133;

// The host has no recover function; the other functions have texts of their own.
constexpr std::u16string_view kNoRecoverText =
    u"AcadRecover was NOT accessed! FOLVANE.ARX cannot recover drawings.";

// The host may keep using the inserted drawing's path once the dialog has gone, so it lives
// as long as the library.
std::u16string& InsertPath() {
    static std::u16string path;
    return path;
}

// The name field holds NAME.EXT, or nothing, or "NONE" when no file is selected.
bool NoFileSelected(std::u16string_view name) {
    return name.empty() || name == u"NONE";
}

// Case-sensitive, anywhere in the path, as the host's own test is.
bool IsDrawingPath(std::u16string_view path) {
    return path.find(u".DWG") != std::u16string_view::npos ||
           path.find(u".DWT") != std::u16string_view::npos;
}

void Show(folv::ExplorerSession& s, std::u16string_view text, std::u16string_view caption,
          folv::PromptIcon icon) {
    folv::MessageRequest request;
    request.text = std::u16string(text);
    request.caption = std::u16string(caption);
    request.icon = icon;
    request.buttons = folv::PromptButtons::Ok;
    s.GetPrompts().Message(request);
}

void ShowPlain(folv::ExplorerSession& s, int id) {
    Show(s, folv::LoadString(id), s.messageCaption, folv::PromptIcon::None);
}

// Message 118 with the name of the file in the details panel.
void ShowCannotOpen(folv::ExplorerSession& s, std::u16string_view name) {
    std::u16string text(folv::LoadString(kMsgCannotOpenFile));
    const std::size_t at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, name);
    Show(s, text, s.messageCaption, folv::PromptIcon::Warning);
}

bool IsProgramFile(std::u16string_view path) {
    std::error_code ec;
    const auto status = std::filesystem::status(folv::ToFsPath(path), ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

struct Handover {
    folv::HostFunction function;
    const char16_t* word;
    int missingId;  // 0: kNoRecoverText
};

}  // namespace

bool CThumbDlg::StartProgram(const QString& program, const QStringList& arguments,
                             const QString& folder) {
    if (programStarter_)
        return programStarter_(program, arguments, folder);
    return QProcess::startDetached(program, arguments, folder);
}

void CThumbDlg::OpenDrawing() {
    if (!profile_.hasOpen)
        return;
    folv::ExplorerSession& s = *session_;
    if (s.workingDir.empty() || s.application.empty()) {
        ShowWarning(kMsgUndefinedLink);
        return;
    }
    const std::u16string name = FromQ(ControlText(kFileName));
    const bool hostLoaded = s.HostLoaded();
    if (NoFileSelected(name)) {
        ShowWarning(kMsgInvalidFileName);
        return;
    }
    std::u16string program;
    if (!hostLoaded) {
        program = folv::ResolveExistingPath(s.application);
        if (!IsProgramFile(program)) {
            ShowWarning(kMsgCannotFindLink);
            return;
        }
    }
    // The checks read the path as the panel names the file; the host and the program get the
    // file as it is named on disk.
    const std::u16string shownPath = s.workingDir + name;
    const std::u16string path = folv::ResolveInFolder(s.workingDir, name);
    if (folv::UpperAZ(s.application).find(u"ACAD.EXE") != std::u16string::npos &&
        !IsDrawingPath(shownPath)) {
        ShowCannotOpen(s, name);
        return;
    }
    if (hostLoaded) {
        folv::PathBuffer buffer;
        if (!buffer.Assign(path)) {
            ShowCannotOpen(s, name);
            return;
        }
        if (!s.Host().Has(folv::HostFunction::AcadOpen)) {
            ShowPlain(s, kMsgNoOpen);
            return;
        }
        s.hostCommand = u"open";
        EndAround([&] {
            s.WriteSettings(SelectedPage());
            s.Host().AcadOpen(buffer);
        });
        return;
    }
    s.WriteSettings(SelectedPage());
    StartProgram(ToQ(program), QStringList{ToQ(path)}, ToQ(s.workingDir));
}

void CThumbDlg::InsertDrawing() {
    folv::ExplorerSession& s = *session_;
    // The plug-in is its own host: there is no module to look for.
    const bool library = profile_.build == folv::BuildKind::Library;
    if ((s.grayOutMask & kGrayInsert) != 0) {
        Show(s, folv::LoadString(kMsgIgnored), profile_.applicationName, folv::PromptIcon::None);
        return;
    }
    if (library && !s.HostLoaded()) {
        ShowWarning(kMsgAutoCadOnly);
        return;
    }
    const std::u16string name = FromQ(ControlText(kFileName));
    if (NoFileSelected(name))
        return;
    InsertPath() = folv::ResolveInFolder(s.workingDir, name);
    if (library && !s.HostLoaded()) {
        ShowPlain(s, kMsgNoLibraryHost);
        return;
    }
    if (!IsDrawingPath(s.workingDir + name)) {
        ShowCannotOpen(s, name);
        return;
    }
    if (!s.Host().Has(folv::HostFunction::AcadInsert)) {
        ShowPlain(s, kMsgNoInsert);
        return;
    }
    s.hostCommand = u"insert";
    s.InformHost(SelectedPage());
    s.hostInformed = true;
    EndAround([&] { s.Host().AcadInsert(InsertPath().c_str()); });
}

namespace {

// XRef and Recover: the host hears of the choice only while the window is destroyed.
void HandOver(CThumbDlg& dialog, const Handover& command) {
    folv::ExplorerSession& s = dialog.Session();
    const bool library = s.Build() == folv::BuildKind::Library;
    if (library && !s.HostLoaded()) {
        dialog.ShowWarning(kMsgAutoCadOnly);
        return;
    }
    const std::u16string name = FromQ(dialog.ControlText(kFileName));
    if (NoFileSelected(name))
        return;
    const std::u16string path = folv::ResolveInFolder(s.workingDir, name);
    if (library && !s.HostLoaded()) {
        ShowPlain(s, kMsgNoHost);
        return;
    }
    if (!IsDrawingPath(s.workingDir + name)) {
        ShowCannotOpen(s, name);
        return;
    }
    if (!s.Host().Has(command.function)) {
        if (command.missingId != 0) {
            ShowPlain(s, command.missingId);
        } else {
            Show(s, kNoRecoverText, s.messageCaption, folv::PromptIcon::None);
        }
        return;
    }
    // The host's buffer holds 260 characters: a longer path is refused, not cut.
    folv::PathBuffer buffer;
    if (!buffer.Assign(path)) {
        ShowCannotOpen(s, name);
        return;
    }
    s.hostCommand = command.word;
    dialog.EndAround([&] {
        if (command.function == folv::HostFunction::AcadXRef) {
            s.Host().AcadXRef(buffer);
        } else {
            s.Host().AcadRecover(buffer);
        }
    });
}

}  // namespace

void CThumbDlg::XRefDrawing() {
    HandOver(*this, {folv::HostFunction::AcadXRef, u"xref", kMsgNoXRef});
}

void CThumbDlg::RecoverDrawing() {
    if (!profile_.hasRecover)
        return;
    HandOver(*this, {folv::HostFunction::AcadRecover, u"recover", 0});
}

namespace folv {

const std::u16string& InsertedDrawingPath() {
    return InsertPath();
}

}  // namespace folv
