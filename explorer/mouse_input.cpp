/*
 * Filters mouse presses and releases on the dialog and every descendant. It maps the pointer into
 * the client area, finds the control there by geometry and its "id" property, and gives that
 * control the focus. A click on a preview cell selects the cell. A right press over the large
 * preview or the cell grid opens the cell menu, where entries are grayed by the session's gray-out
 * mask and by whether the dialog is hosted; the chosen entry runs the matching file command.
 * Widgets added later get the same filter, and a propagated event is handled only on its first
 * arrival.
 */
#include "explorer/thumb_dlg.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include "explorer/dib_static.h"
#include "explorer/list_ctrl_ex.h"
#include "explorer/qt_text.h"
#include "explorer/run_mode.h"
#include "explorer/static_ex.h"
#include "explorer/thumb_dlg_ids.h"

// The mouse rules of the dialog's children and the preview cells' right-click menu.

using namespace folv::thumb_ids;
using folv::ToQ;

// Reads the control's "id" property; the result is 0 for null or for a control without one.
int CThumbDlg::IdOf(const QWidget* widget) const {
    if (widget == nullptr)
        return 0;
    const QVariant id = widget->property("id");
    return id.isValid() ? id.toInt() : 0;
}

QWidget* CThumbDlg::ChildAt(QPoint clientPoint) const {
    // Hidden controls count too (a hidden cell is a position without a file); the topmost
    // of overlapping controls wins, so the large preview is found over its group box.
    const QObjectList& children = client_->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        if (widget != nullptr && widget->geometry().contains(clientPoint))
            return widget;
    }
    return nullptr;
}

// True from the first cell's left edge to the right edge of control 1003, and anywhere below the
// first cell's top. False when either control is missing.
bool CThumbDlg::InGridArea(QPoint clientPoint) const {
    const QWidget* first = GetDlgItem(kFirstCell);
    const QWidget* third = GetDlgItem(1003);
    if (first == nullptr || third == nullptr)
        return false;
    const QRect a = first->geometry();
    const QRect c = third->geometry();
    return clientPoint.x() >= a.left() && clientPoint.x() <= c.right() && clientPoint.y() > a.top();
}

bool CThumbDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt passes an ignored mouse event up to the parent as the same object, so it reaches this
        // filter again. The recorded pointer, timestamp and type make sure only the first arrival
        // is handled.
        if (event == lastMouseEvent_ && mouse->timestamp() == lastMouseTime_ &&
            static_cast<int>(type) == lastMouseType_) {
            return false;
        }
        lastMouseEvent_ = event;
        lastMouseTime_ = mouse->timestamp();
        lastMouseType_ = static_cast<int>(type);
        // An exception from the mouse rules is reported and the event is consumed, so no other
        // handler sees a half-handled click.
        try {
            return PreTranslateMouse(watched, mouse);
        } catch (const std::exception& error) {
            ReportException(error);
            return true;
        }
    }
    if (type == QEvent::ChildAdded && watched != this) {
        // Editors and pop-ups made later (the page list's label editor) are children too.
        auto* added = static_cast<QChildEvent*>(event)->child();
        if (auto* widget = qobject_cast<QWidget*>(added))
            InstallFilters(widget);
    }
    return QDialog::eventFilter(watched, event);
}

void CThumbDlg::GiveFocus(QWidget* w) {
    // A static text takes the focus when clicked, though never by Tab.
    const bool label = qobject_cast<QLabel*>(w) != nullptr;
    if (w == nullptr || (w->focusPolicy() == Qt::NoFocus && !label) || !w->isVisible() ||
        !w->isEnabled())
        return;
    // Focus already inside the control (the page list's label editor) stays where it is.
    QWidget* focus = QApplication::focusWidget();
    if (focus == w || w->isAncestorOf(focus))
        return;
    w->setFocus();
}

// Only the dialog itself, or a descendant that shares its window, is handled. A descendant shown
// in a separate window of its own is left alone.
bool CThumbDlg::PreTranslateMouse(QObject* watched, QMouseEvent* event) {
    auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || (target != this && !isAncestorOf(target)))
        return false;
    if (target->window() != this)
        return false;
    const QPoint global = event->globalPosition().toPoint();
    const QPoint p = client_->mapFromGlobal(global);
    const bool inClient = client_->rect().contains(p);

    // On a right press, the search box is cleared, a preview cell under the pointer becomes the
    // selected cell (its index is its id less 1000), and the control gets the focus even when no
    // menu follows. The Open with field consumes the press without a menu. Returning true after
    // the menu keeps the child from also handling the press.
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::RightButton) {
        // The menu bar is no child window: a right press there is none of the grid's business.
        if (!inClient)
            return false;
        QWidget* w = ChildAt(p);
        const int id = IdOf(w);
        if (search_)
            search_->clear();
        if (IsCellId(id))
            SelectCell(id - 1000);
        GiveFocus(w);
        if (id == kOpenWith)
            return true;
        if (w == large_ || InGridArea(p)) {
            ShowCellMenu(global);
            return true;
        }
        return false;
    }
    // On a left release, focus moves to the control first; after that, only cells inside the grid
    // or the large preview act, and selecting a cell consumes the release.
    if (event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton) {
        // Released outside the window: no child to act on, the message goes on unchanged.
        if (!inClient)
            return false;
        QWidget* w = ChildAt(p);
        const int id = IdOf(w);
        GiveFocus(w);
        // A click in the page list empties the search box.
        if (pageList_ && (target == pageList_ || pageList_->isAncestorOf(target)) && search_) {
            search_->clear();
        }
        // Outside the preview and the grid, the release goes on to the child unchanged, so a
        // button still gets its click.
        if (w != large_ && !InGridArea(p))
            return false;
        if (IsCellId(id)) {
            SelectCell(id - 1000);
            return true;
        }
        return false;
    }
    return false;
}

// Each entry has a number, its text and a grayed flag; a set bit of the session's gray-out mask
// grays the entry it is tested for. Open is also grayed when hosted, Insert and XRef when not
// hosted, and Recover when not hosted or in MDI mode. Open and Recover appear only when the
// profile has them.
std::vector<CellMenuEntry> CThumbDlg::CellMenuEntries() const {
    const int mask = session_->grayOutMask;
    const bool hosted = Hosted();
    std::vector<CellMenuEntry> entries;
    if (profile_.hasOpen)
        entries.push_back({1, u"&Open", hosted || (mask & 0x004) != 0});
    entries.push_back({2, u"&Copy", (mask & 0x080) != 0});
    entries.push_back({3, u"&Delete", (mask & 0x020) != 0});
    entries.push_back({4, u"&Rename", (mask & 0x040) != 0});
    // Number 5, with empty text, is the separator.
    entries.push_back({5, u"", false});
    entries.push_back({6, u"&Insert", !hosted || (mask & 0x008) != 0});
    entries.push_back({7, u"&XRef", !hosted || (mask & 0x010) != 0});
    if (profile_.hasRecover) {
        entries.push_back({8, u"Recover", !hosted || (mask & 0x100) != 0 || folv::MdiMode()});
    }
    return entries;
}

// When menuTracker_ is set, it picks the entry from the same list in place of a real menu.
void CThumbDlg::ShowCellMenu(QPoint globalPos) {
    const std::vector<CellMenuEntry> entries = CellMenuEntries();
    int chosen = 0;
    if (menuTracker_) {
        chosen = menuTracker_(entries, globalPos);
    } else {
        QMenu menu(this);
        for (const CellMenuEntry& entry : entries) {
            if (entry.number == 5) {
                menu.addSeparator();
                continue;
            }
            QAction* item = menu.addAction(ToQ(entry.text));
            item->setData(entry.number);
            item->setEnabled(!entry.grayed);
        }
        if (QAction* picked = menu.exec(globalPos))
            chosen = picked->data().toInt();
    }
    // Only a non-grayed entry matching the chosen number runs. A dismissed menu (0), the separator
    // or a grayed number does nothing.
    for (const CellMenuEntry& entry : entries) {
        if (entry.number != chosen || entry.grayed)
            continue;
        switch (chosen) {
            case 1:
                OpenDrawing();
                break;
            case 2:
                CopyCurrentFile();
                break;
            case 3:
                DeleteCurrentFile();
                break;
            case 4:
                RenameCurrentFile();
                break;
            case 6:
                InsertDrawing();
                break;
            case 7:
                XRefDrawing();
                break;
            case 8:
                RecoverDrawing();
                break;
            default:
                break;
        }
    }
}
