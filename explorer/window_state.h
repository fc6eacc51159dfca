#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

namespace folv {

// The browser window's size and place as a user left it.
struct WindowState {
    QRect normal;  // the frame's top-left and the inside's size when not maximised
    bool maximized = false;
    QSize maximizedSize;  // the inside when it was last maximised; invalid when unknown
};

// The file that keeps it for this user: window.ini in the user's configuration folder
// ($XDG_CONFIG_HOME/folvane/). A file of its own, never FOLVANE.INI, whose readers would take
// any section for a page, and which may lie beside the library, shared by every user. Empty
// when the user has no such folder.
QString WindowStateFile();

// Nothing when the file is missing or does not hold a sound state.
std::optional<WindowState> ReadWindowState(const QString& file);
bool WriteWindowState(const QString& file, const WindowState& state);

// Where a remembered window goes on the screens there are now (their available areas): on
// the screen that shows most of it, its size cut to that screen (but not below `minimum`)
// and moved wholly onto it. Nothing when no screen shows enough of it to grab.
std::optional<QRect> PlaceOnScreens(QRect saved, QSize minimum, const QList<QRect>& available);

}  // namespace folv
