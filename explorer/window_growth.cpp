#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "explorer/dib_static.h"
#include "explorer/screen_loader.h"
#include "explorer/thumb_dlg.h"
#include "explorer/window_state.h"

// The window that grows: the cells are read again for the size they are shown at once a
// resize settles, and the size and place are kept per user.

namespace {

// Long enough to outlast the stream of resizes while an edge is dragged.
constexpr int kSettleMs = 250;

}  // namespace

void CThumbDlg::ScheduleRefit() {
    if (refitTimer_ == nullptr) {
        refitTimer_ = new QTimer(this);
        refitTimer_->setSingleShot(true);
        refitTimer_->setInterval(kSettleMs);
        connect(refitTimer_, &QTimer::timeout, this, [this] { RefitCells(); });
    }
    refitTimer_->start();
}

bool CThumbDlg::RefitPending() const {
    return refitTimer_ != nullptr && refitTimer_->isActive();
}

void CThumbDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ScheduleRefit();
}

void CThumbDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!screenWatched_ && windowHandle() != nullptr) {
        screenWatched_ = true;
        // Another screen may have another scale: the pictures' pixels change with it.
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { ScheduleRefit(); });
    }
}

void CThumbDlg::RefitCells() {
    if (refitTimer_ != nullptr)
        refitTimer_->stop();
    if (destroyed_)
        return;
    std::vector<folv::CellLoad> loads;
    auto consider = [&loads](CDIBStatic* cell) {
        if (cell != nullptr && !cell->isHidden() && cell->HasPicture() &&
            !cell->ShowsCurrent(cell->Path()))
            loads.push_back({cell, cell->Path()});
    };
    consider(large_);
    for (CDIBStatic* cell : cells_)
        consider(cell);
    if (loads.empty())
        return;
    // Read from the files again rather than scaling what is shown: the new size deserves
    // the pixels a first read at it would give.
    screenLoader_.Request(loads);
    for (const folv::CellLoad& load : loads) {
        try {
            load.cell->LoadPicture(load.path);
        } catch (const std::exception&) {
            // Shown as no picture, as on any screen.
        }
    }
}

bool CThumbDlg::RestoreWindowState() {
    const std::optional<folv::WindowState> state = folv::ReadWindowState(folv::WindowStateFile());
    if (!state)
        return false;
    ensurePolished();
    if (QLayout* outer = layout())
        outer->activate();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    const std::optional<QRect> placed =
        folv::PlaceOnScreens(state->normal, minimumSizeHint().expandedTo(minimumSize()), areas);
    if (!placed)
        return false;
    resize(placed->size());
    move(placed->topLeft());
    QSize shown = placed->size();
    if (state->maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
        // The window manager gives the maximised size only after the window is shown: expect
        // the size it gave last time, when that still fits the screen.
        for (const QRect& area : areas) {
            if (area.contains(placed->center()) && state->maximizedSize.isValid() &&
                state->maximizedSize.width() <= area.width() &&
                state->maximizedSize.height() <= area.height())
                shown = state->maximizedSize.expandedTo(placed->size());
        }
    }
    // Nothing is laid out before the window is shown: place the controls now, so that the
    // cells have their size when the first screen is read.
    const int menu = menuBar_ != nullptr ? menuBar_->sizeHint().height() : 0;
    client_->resize(shown.width(), std::max(0, shown.height() - menu));
    if (QLayout* controls = client_->layout())
        controls->activate();
    return true;
}

void CThumbDlg::SaveWindowState() {
    folv::WindowState state;
    state.maximized = isMaximized();
    // pos() is the frame's corner, geometry() the inside's.
    const QPoint frame = pos() - geometry().topLeft();
    const QRect normal =
        state.maximized && normalGeometry().isValid() ? normalGeometry() : geometry();
    state.normal = QRect(normal.topLeft() + frame, normal.size());
    if (state.maximized)
        state.maximizedSize = size();
    folv::WriteWindowState(folv::WindowStateFile(), state);
}
