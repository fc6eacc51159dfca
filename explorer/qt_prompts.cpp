/*
 * Shows the program's prompts through Qt. Message builds a modal box with the requested buttons,
 * runs it, and maps the clicked button back to a PromptAnswer. ChooseFile and ChooseFolder open
 * Qt's file dialogs and return the chosen path, or nothing. Every box and dialog gets owner_ as
 * its parent, and SetOwner may change it between calls.
 */
#include "explorer/qt_prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "explorer/button_focus.h"
#include "explorer/qt_text.h"

namespace folv {
namespace {

// A PromptIcon of None, or any value this switch does not list, falls through to NoIcon.
QMessageBox::Icon ToQtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// Example: a 60-character path without slashes gets a break after its 24th and 48th characters,
// and none after the 60th. A run of 40 characters or fewer is copied unchanged.
QString WrappableText(const QString& text) {
    // A box wraps its text only between words: a long path is one word, and the box grows
    // to its widest and cuts the rest. Long runs get break opportunities of no width, after
    // each separator and every so many characters.
    constexpr int kLongRun = 40;
    constexpr int kPiece = 24;
    constexpr QChar kBreak(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / kPiece + 1);
    int run = 0;
    int sinceBreak = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            run = 0;
            sinceBreak = 0;
            out += c;
            continue;
        }
        // Here run is 0 only at the first character of a word, so each word's length is scanned
        // once.
        if (run == 0) {
            // Measure the run once: short words are left as they are.
            int end = i;
            while (end < text.size() && !text[end].isSpace())
                ++end;
            run = end - i;
        }
        out += c;
        ++sinceBreak;
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        // No break goes at the end of a run, because the following space or the end of the text
        // already lets the box wrap there.
        const bool last = i + 1 >= text.size() || text[i + 1].isSpace();
        if (run > kLongRun && !last && (separator || sinceBreak >= kPiece) &&
            !text[i + 1].isLowSurrogate()) {
            out += kBreak;
            sinceBreak = 0;
        }
    }
    return out;
}

// Each added button is stored with its answer, so the clicked button can be looked up after exec
// returns.
PromptAnswer QtPrompts::Message(const MessageRequest& request) {
    QMessageBox box(ToQtIcon(request.icon), ToQ(request.caption), WrappableText(ToQ(request.text)),
                    QMessageBox::NoButton, owner_);
    std::vector<std::pair<QAbstractButton*, PromptAnswer>> buttons;
    auto add = [&](QMessageBox::StandardButton button, PromptAnswer answer) {
        buttons.emplace_back(box.addButton(button), answer);
    };
    switch (request.buttons) {
        case PromptButtons::Ok:
            add(QMessageBox::Ok, PromptAnswer::Ok);
            break;
        case PromptButtons::OkCancel:
            add(QMessageBox::Ok, PromptAnswer::Ok);
            add(QMessageBox::Cancel, PromptAnswer::Cancel);
            break;
        case PromptButtons::YesNo:
            add(QMessageBox::Yes, PromptAnswer::Yes);
            add(QMessageBox::No, PromptAnswer::No);
            break;
        case PromptButtons::YesNoCancel:
            add(QMessageBox::Yes, PromptAnswer::Yes);
            add(QMessageBox::No, PromptAnswer::No);
            add(QMessageBox::Cancel, PromptAnswer::Cancel);
            break;
    }
    // A negative index counts as 0, the first button. An index past the last button sets no
    // default, so Qt picks one itself.
    const std::size_t defaultIndex = static_cast<std::size_t>(std::max(0, request.defaultButton));
    if (defaultIndex < buttons.size()) {
        box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));
    }
    ShowButtonFocus(box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, answer] : buttons) {
        if (button == clicked)
            return answer;
    }
    // Closed without a button: the box's escape answer.
    if (request.buttons == PromptButtons::YesNo)
        return PromptAnswer::No;
    // OkCancel and YesNoCancel fall through to Cancel.
    if (request.buttons == PromptButtons::Ok)
        return PromptAnswer::Ok;
    return PromptAnswer::Cancel;
}

// The start is the folder joined with the name. It is the name alone when there is no folder, and
// the folder alone when there is no name.
std::optional<std::u16string> QtPrompts::ChooseFile(const FileRequest& request) {
    QString start = ToQ(request.folder);
    if (!request.name.empty())
        start = start.isEmpty() ? ToQ(request.name) : QDir(start).filePath(ToQ(request.name));
    // A command that saves asks its own overwrite question.
    const QString chosen = request.save
                               ? QFileDialog::getSaveFileName(owner_, ToQ(request.caption), start,
                                                              ToQ(request.filters), nullptr,
                                                              QFileDialog::DontConfirmOverwrite)
                               : QFileDialog::getOpenFileName(owner_, ToQ(request.caption), start,
                                                              ToQ(request.filters));
    // Qt returns an empty string when the dialog is cancelled.
    if (chosen.isEmpty())
        return std::nullopt;
    return FromQ(chosen);
}

std::optional<std::u16string> QtPrompts::ChooseFolder(const FolderRequest& request) {
    const QString chosen =
        QFileDialog::getExistingDirectory(owner_, ToQ(request.caption), ToQ(request.folder));
    if (chosen.isEmpty())
        return std::nullopt;
    return FromQ(chosen);
}

}  // namespace folv
