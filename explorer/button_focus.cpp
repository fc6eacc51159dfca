/*
 * A proxy style lets the base style draw each control, then adds a dotted rectangle over a push
 * button that has keyboard focus. ShowButtonFocus makes one such style per root, owned by the
 * root, and sets it on every push button found under the root at the time of the call.
 */
#include "explorer/button_focus.h"

#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QWidget>

namespace folv {
namespace {

class FocusFrameStyle final : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        // Only push buttons that hold the focus get the extra frame.
        if (element != CE_PushButton || (option->state & State_HasFocus) == 0)
            return;
        const QRect frame = subElementRect(SE_PushButtonFocusRect, option, widget);
        painter->save();
        QPen pen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine);
        // A cosmetic pen stays one device pixel wide under any painter scaling.
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Pulls the rectangle in so the line stays inside the focus area. A frame spanning x 0 to
        // 79 is drawn from 1 to 77.
        painter->drawRect(frame.adjusted(1, 1, -2, -2));
        painter->restore();
    }
};

}  // namespace

void ShowButtonFocus(QWidget& root) {
    // One style a window, owned by it: a process-wide one would outlive the application that
    // the library makes and ends with each run.
    auto* style = root.findChild<FocusFrameStyle*>(QString(), Qt::FindDirectChildrenOnly);
    // An existing style under the root is reused, so repeated calls do not pile up styles.
    if (style == nullptr) {
        style = new FocusFrameStyle;
        style->setParent(&root);
    }
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        // Buttons added after a call keep their old style until ShowButtonFocus runs again.
        if (button->style() != style)
            button->setStyle(style);
    }
}

}  // namespace folv
