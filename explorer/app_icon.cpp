#include "explorer/app_icon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QWidget>
#include <QWindow>

namespace folv {

QIcon ApplicationIcon() {
    // Drawn here rather than through an image plug-in, which an install may lack.
    QSvgRenderer renderer(QStringLiteral(":/folvane/folvane.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

QPoint CentredTopLeft(const QWidget& window, QSize outer) {
    QScreen* screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return window.pos();
    const QRect area = screen->availableGeometry();
    return {area.x() + (area.width() - outer.width()) / 2,
            area.y() + (area.height() - outer.height()) / 2};
}

// The frame a window manager adds is known only after the window is shown: once it is,
// the window moves so that the frame, not the inside, is centred. Without a window manager
// there is no frame and the first placement stands.
class FrameCentring final : public QObject {
  public:
    explicit FrameCentring(QWidget& window) : QObject(&window), window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_)
            return false;
        if (event->type() == QEvent::Hide) {
            deleteLater();
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            const QWindow* handle = window_.windowHandle();
            if (handle != nullptr && !handle->frameMargins().isNull()) {
                window_.removeEventFilter(this);
                // pos() is the frame's top-left for a top-level window.
                const QPoint target = CentredTopLeft(window_, window_.frameGeometry().size());
                if (window_.pos() != target)
                    window_.move(target);
                deleteLater();
            }
        }
        return false;
    }

  private:
    QWidget& window_;
};

}  // namespace

void CentreAtFinalSize(QWidget& window) {
    window.ensurePolished();
    if (QLayout* layout = window.layout())
        layout->activate();
    window.adjustSize();
    // Placing the window ourselves keeps Qt from guessing a frame of 10 by 40 pixels where
    // there may be none.
    window.move(CentredTopLeft(window, window.size()));
    window.installEventFilter(new FrameCentring(window));
}

}  // namespace folv
