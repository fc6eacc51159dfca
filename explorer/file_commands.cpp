// The commands that copy, rename and delete the current file, and the listing again after
// them. The current file is the one the details panel names.

#include <exception>

#include "explorer/qt_text.h"
#include "explorer/thumb_dlg.h"
#include "explorer/thumb_dlg_ids.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/resolve.h"
#include "platform/text.h"

using namespace folv::thumb_ids;

namespace {

constexpr std::u16string_view kNoFile = u"NONE";
constexpr std::u16string_view kRenameTitle = u"Rename file";
constexpr std::u16string_view kOverwriteQuestion =
    u"File already exists!Are you sure you want to overwrite it?";
constexpr std::u16string_view kConfirmOverwriting = u"Confirm overwriting";
constexpr std::u16string_view kConfirmDeletion = u"Confirm deletion";
constexpr std::u16string_view kErrorCaption = u"Error";

// The name part of a file-system path: '\' belongs to names here.
std::u16string_view NameOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string Substitute(std::u16string_view format, std::u16string_view value) {
    std::u16string text(format);
    const std::size_t at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, value);
    return text;
}

}  // namespace

std::u16string CThumbDlg::CurrentFilePath() const {
    const std::u16string name = folv::FromQ(ControlText(kFileName));
    if (name.empty() || name == kNoFile)
        return {};
    // The panel shows the name in upper case; the file it was filled from is the one meant.
    // When that file has gone the command fails on it: another file whose name differs only
    // in case is never taken instead.
    return currentFile_;
}

void CThumbDlg::Relist() {
    ListFolder(session_->workingDir + session_->filter);
    AfterListing();
}

bool CThumbDlg::AskYesNo(std::u16string_view text, std::u16string_view caption) {
    return Message(text, caption, folv::PromptIcon::Question, folv::PromptButtons::YesNo, 1) ==
           folv::PromptAnswer::Yes;
}

// The save dialog, then the drawing extension for a bare name under the "*.DWG" filter.
std::optional<std::u16string> CThumbDlg::ChooseTarget(const std::u16string& source,
                                                      std::u16string_view title) {
    folv::FileRequest request;
    request.caption = std::u16string(title);
    request.folder = folv::FolderPart(source);
    request.name = std::u16string(NameOf(source));
    request.filters = u"All files (*)";
    request.save = true;
    const std::optional<std::u16string> chosen = prompts_.ChooseFile(request);
    if (!chosen || NameOf(*chosen).empty())
        return std::nullopt;
    std::u16string target = *chosen;
    if (NameOf(target).find(u'.') == std::u16string_view::npos && session_->filter == u"*.DWG")
        target += u".DWG";
    return target;
}

void CThumbDlg::CopyCurrentFile() {
    const std::u16string source = CurrentFilePath();
    if (source.empty())
        return;
    const std::optional<std::u16string> chosen = ChooseTarget(source, String(10002));
    if (!chosen)
        return;
    const std::u16string target = folv::ResolveExistingPath(*chosen);
    if (folv::PathExists(target) && !AskYesNo(kOverwriteQuestion, kConfirmOverwriting))
        return;
    // Onto itself fails without touching the file.
    if (!folv::CopyFileOverwrite(source, target)) {
        ShowWarning(110);
        return;
    }
    Relist();
}

void CThumbDlg::RenameCurrentFile() {
    const std::u16string source = CurrentFilePath();
    if (source.empty())
        return;
    const std::optional<std::u16string> chosen = ChooseTarget(source, kRenameTitle);
    if (!chosen)
        return;
    const std::u16string existing = folv::ResolveExistingPath(*chosen);
    // Nothing is taken to the trash for a rename that cannot happen.
    if (!folv::PathExists(source)) {
        ShowWarning(108);
        return;
    }
    if (existing == source) {
        // The same file under another A-Z case is a change of case, not an overwrite; the
        // very same name would trash the file and then fail.
        if (*chosen == source || !folv::RenameNoReplace(source, *chosen)) {
            ShowWarning(108);
            return;
        }
    } else if (folv::IsFolder(existing)) {
        // Overwriting a file never takes a whole folder to the trash.
        ShowWarning(108);
        return;
    } else if (folv::PathExists(existing)) {
        if (!AskYesNo(String(126), session_->messageCaption))
            return;
        // The question may have stood open a long time: the source is moved aside before
        // the old file goes to the trash, so a source gone by now costs nothing.
        std::u16string error;
        switch (folv::ReplaceThroughTrash(source, existing, *chosen, error)) {
            case folv::ReplaceResult::Replaced:
                break;
            case folv::ReplaceResult::TrashFailed:
                Message(error, kErrorCaption, folv::PromptIcon::Information);
                Message(String(125), session_->messageCaption, folv::PromptIcon::Question);
                return;
            case folv::ReplaceResult::SourceGone:
            case folv::ReplaceResult::RenameFailed:
                ShowWarning(108);
                return;
        }
    } else if (!folv::RenameNoReplace(source, *chosen)) {
        ShowWarning(108);
        return;
    }
    for (int k = 0; k < 12; ++k) {
        if (QWidget* cell = GetDlgItem(1001 + k))
            cell->hide();
    }
    Relist();
}

void CThumbDlg::DeleteCurrentFile() {
    const std::u16string name = folv::FromQ(ControlText(kFileName));
    const std::u16string source = CurrentFilePath();
    if (source.empty())
        return;
    if (!AskYesNo(Substitute(String(130), name), kConfirmDeletion))
        return;
    if (!folv::PathExists(source) || !DeleteToRecycleBin(source)) {
        ShowWarning(109);
        return;
    }
    Relist();
}

bool CThumbDlg::DeleteToRecycleBin(std::u16string_view path) {
    try {
        std::u16string error;
        if (folv::MoveToTrash(path, error))
            return true;
        Message(error, kErrorCaption, folv::PromptIcon::Information);
    } catch (const std::exception&) {
    }
    return false;
}
