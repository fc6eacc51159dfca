/*
 * Keeps the browser window's size and place in a per-user INI file and fits a remembered window
 * onto the screens there are now. WindowStateFile names the file, and ReadWindowState turns its
 * "Window" group into a WindowState or rejects it whole. WriteWindowState stores the same keys and
 * reports whether they reached the file. PlaceOnScreens takes a state that was read and the
 * current screens' available areas, and gives the rectangle to show the window at.
 */
#include "explorer/window_state.h"

#include <QFile>
#include <QSettings>
#include <algorithm>
#include <cstdlib>

#include "explorer/qt_text.h"
#include "platform/user_config.h"

namespace folv {
namespace {

// Any stored coordinate or side whose absolute value is above this makes the state unsound; it
// also bounds the maximised size.
constexpr int kLargestSide = 100000;
// Less of a window than this on a screen cannot be grabbed by its title bar.
constexpr int kGrabbable = 48;

}  // namespace

QString WindowStateFile() {
    const std::u16string folder = UserConfigFolder();
    // An empty name is what both ReadWindowState and WriteWindowState take as no file.
    if (folder.empty())
        return {};
    return ToQ(folder) + QStringLiteral("window.ini");
}

std::optional<WindowState> ReadWindowState(const QString& file) {
    if (file.isEmpty() || !QFile::exists(file))
        return std::nullopt;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(QStringLiteral("Window"));
    int values[4] = {};
    const char* keys[4] = {"x", "y", "width", "height"};
    // Each of x, y, width and height must parse as an integer within the bound: one bad key
    // rejects the whole state.
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = settings.value(QLatin1String(keys[i])).toInt(&ok);
        if (!ok || std::abs(values[i]) > kLargestSide)
            return std::nullopt;
    }
    // Only the sides must be positive; x and y may be negative, as for a screen left of or above
    // another.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    WindowState state;
    state.normal = QRect(values[0], values[1], values[2], values[3]);
    state.maximized = settings.value(QStringLiteral("maximized")).toBool();
    bool wide = false;
    bool high = false;
    const QSize maximized(settings.value(QStringLiteral("maximizedWidth")).toInt(&wide),
                          settings.value(QStringLiteral("maximizedHeight")).toInt(&high));
    // A missing or unsound maximised size does not reject the state: maximizedSize stays invalid
    // and is not used.
    if (wide && high && maximized.width() > 0 && maximized.height() > 0 &&
        maximized.width() <= kLargestSide && maximized.height() <= kLargestSide)
        state.maximizedSize = maximized;
    return state;
}

bool WriteWindowState(const QString& file, const WindowState& state) {
    if (file.isEmpty())
        return false;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Window"));
    settings.setValue(QStringLiteral("x"), state.normal.x());
    settings.setValue(QStringLiteral("y"), state.normal.y());
    settings.setValue(QStringLiteral("width"), state.normal.width());
    settings.setValue(QStringLiteral("height"), state.normal.height());
    settings.setValue(QStringLiteral("maximized"), state.maximized);
    // Kept from an earlier run when not known now.
    if (state.maximizedSize.isValid()) {
        settings.setValue(QStringLiteral("maximizedWidth"), state.maximizedSize.width());
        settings.setValue(QStringLiteral("maximizedHeight"), state.maximizedSize.height());
    }
    settings.endGroup();
    // Writing now lets the status report a failure to write the file.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::optional<QRect> PlaceOnScreens(QRect saved, QSize minimum, const QList<QRect>& available) {
    const QRect* best = nullptr;
    long long bestArea = 0;
    for (const QRect& screen : available) {
        const QRect shown = screen.intersected(saved);
        // The area of the part each screen shows, as a 64-bit product.
        const long long area = static_cast<long long>(shown.width()) * shown.height();
        // With a strict comparison, the first screen wins a tie.
        if (shown.width() >= kGrabbable && shown.height() >= kGrabbable && area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    const QRect& screen = *best;
    // Example: saved 2000x1200, screen 1920x1040 at 0,0, minimum 800x600, giving 1920x1040; then x
    // = max(0, min(saved.x, 1919 + 1 - 1920)) = 0. A minimum larger than the screen gives a size
    // wider than the screen.
    const QSize size(std::max(minimum.width(), std::min(saved.width(), screen.width())),
                     std::max(minimum.height(), std::min(saved.height(), screen.height())));
    // A window larger than the screen keeps its top-left corner on it.
    const int x = std::max(screen.left(), std::min(saved.x(), screen.right() + 1 - size.width()));
    const int y = std::max(screen.top(), std::min(saved.y(), screen.bottom() + 1 - size.height()));
    return QRect(QPoint(x, y), size);
}

}  // namespace folv
