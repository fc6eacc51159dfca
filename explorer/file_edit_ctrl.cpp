/*
 * A read-only folder field with a "..." browse button inside its own frame. The button is
 * re-placed on every resize and follows the field's enabled state. Clicking it, or pressing Ctrl
 * with the full stop key, runs Browse. Browse emits beforeBrowse, lets a receiver veto, and asks
 * the prompts object for a folder. The chooser starts on StartFolder's reading of the current
 * text, and a chosen folder is put back with a trailing '/'.
 */
#include "explorer/file_edit_ctrl.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "explorer/qt_text.h"
#include "platform/prompts.h"
#include "platform/text.h"

using folv::FromQ;
using folv::ToQ;

CFileEditCtrl::CFileEditCtrl(QWidget* parent) : QLineEdit(parent), button_(new QToolButton(this)) {
    setReadOnly(true);
    button_->setText(QStringLiteral("..."));
    button_->setToolTip(QStringLiteral("Browse"));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    button_->setAutoRaise(false);
    connect(button_, &QToolButton::clicked, this, [this] { Browse(); });
    PlaceButton();
}

void CFileEditCtrl::PlaceButton() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect inner = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The frame thickness is read from the style's contents rectangle, at least 1. For example, a
    // height of 22 with contents starting 3 pixels down gives frame 2, h 18 and w 14 (18*8/10
    // rounded down).
    const int frame = std::max(1, inner.top() - rect().top() - 1);
    const int h = std::max(1, height() - 2 * frame);
    const int w = (h * 8) / 10;
    button_->setGeometry(width() - frame - w, frame, w, h);
    // The right text margin of w + 1 keeps typed text from running under the button.
    setTextMargins(0, 0, w + 1, 0);
}

void CFileEditCtrl::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void CFileEditCtrl::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        button_->setEnabled(isEnabled());
}

void CFileEditCtrl::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    // The keypad's comma key also counts as the full stop.
    const bool fullStop =
        event->key() == Qt::Key_Period || (keypad && event->key() == Qt::Key_Comma);
    if (ctrl && fullStop) {
        Browse();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CFileEditCtrl::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The whole folder is selected and its start in view, however the focus came.
    QTimer::singleShot(0, this, [this] {
        // The focus may have moved on before this deferred call runs, so it is checked again here.
        if (hasFocus()) {
            setCursorPosition(0);
            selectAll();
        }
    });
}

std::optional<std::u16string> CFileEditCtrl::StartFolder(std::u16string_view text) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t from = 0;
    // Leading ';' and blanks are skipped, so " ;  /a/b ; /c" gives "/a/b".
    while (from < text.size() && (text[from] == u';' || blank(text[from])))
        ++from;
    std::u16string_view name = text.substr(from);
    name = name.substr(0, name.find(u';'));
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    if (name.empty())
        return std::nullopt;
    std::u16string full(name);
    if (full.front() != u'/') {
        std::error_code ignored;
        std::u16string here = folv::FromFsPath(std::filesystem::current_path(ignored));
        // When the current folder cannot be read, the name is still made absolute against the
        // root.
        if (here.empty() || here.back() != u'/')
            here.push_back(u'/');
        full = here + full;
    }
    // Trailing separators go, but the root itself is kept: "/a/b//" becomes "/a/b", while "/"
    // stays "/".
    while (full.size() > 1 && full.back() == u'/')
        full.pop_back();
    return full;
}

bool CFileEditCtrl::Browse() {
    bool refuse = false;
    emit beforeBrowse(&refuse);
    if (refuse)
        return false;
    bool chosen = false;
    // Without prompts nothing can be chosen, yet the focus is still returned below.
    if (prompts_ != nullptr) {
        folv::FolderRequest request;
        request.folder = StartFolder(FromQ(text())).value_or(std::u16string());
        std::optional<std::u16string> folder = prompts_->ChooseFolder(request);
        // An empty answer counts as a cancel.
        if (folder && !folder->empty()) {
            if (folder->back() != u'/')
                folder->push_back(u'/');
            setText(ToQ(*folder));
            chosen = true;
        }
    }
    setFocus();
    if (chosen)
        emit afterBrowse();
    return chosen;
}
