/*
 * Shows a long list name in full, in a borderless tip window laid over its cell. CListCtrlEx owns
 * one CTitleTip1. Its mouse-move handler measures where the style draws a cell's text and calls
 * ShowTip, which opens the tip only when the text would run past the cell. The tip keeps a stay
 * rectangle in viewport coordinates. Pointer moves inside that rectangle are swallowed; any other
 * mouse event hides the tip and is re-sent to the widget beneath. A 50 ms timer and the list's
 * press, key, leave and focus-out handlers also close the tip.
 */
#include "explorer/list_ctrl_ex.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyleOptionViewItem>

// A parentless tool-tip window that never activates or takes focus. Its colours come from the
// palette's tool-tip roles, and it has no margin or indent, so its text starts where the cell's
// text did.
CTitleTip1::CTitleTip1()
    : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setMargin(0);
    setIndent(0);
    setTextFormat(Qt::PlainText);
    // While the tip is shown, Check runs every 50 ms; ShowTip starts the timer and HideTip stops
    // it.
    watch_.setInterval(50);
    connect(&watch_, &QTimer::timeout, this, [this] { Check(); });
}

// Reads the live cursor position, not an event's, so the answer holds even while the tip has the
// pointer. It is false once the owner is gone, because the QPointer then reads null.
bool CTitleTip1::PointerInStayRect() const {
    return owner_ && stayRect_.contains(owner_->mapFromGlobal(QCursor::pos()));
}

// Closes the tip once the pointer leaves the cell, or once the application has no focused widget,
// for example after another program is activated.
void CTitleTip1::Check() {
    if (isVisible() && (!PointerInStayRect() || QApplication::focusWidget() == nullptr))
        HideTip();
}

// Hides the tip first so QApplication::widgetAt finds what lies beneath it. If widgetAt still
// finds the tip or nothing, the owner takes the event. The copy keeps the global position and gets
// local coordinates for the new target.
void CTitleTip1::PassOn(QMouseEvent* event) {
    const QPointF global = event->globalPosition();
    HideTip();
    QWidget* target = QApplication::widgetAt(global.toPoint());
    if (target == nullptr || target == this)
        target = owner_;
    if (target == nullptr)
        return;
    QMouseEvent copy(event->type(), target->mapFromGlobal(global), global, event->button(),
                     event->buttons(), event->modifiers());
    QApplication::sendEvent(target, &copy);
    // A right press handed on by hand makes no menu request of its own.
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, target->mapFromGlobal(global).toPoint(),
                               global.toPoint(), event->modifiers());
        QApplication::sendEvent(target, &menu);
    }
}

void CTitleTip1::mousePressEvent(QMouseEvent* event) {
    PassOn(event);
}

void CTitleTip1::mouseReleaseEvent(QMouseEvent* event) {
    PassOn(event);
}

void CTitleTip1::mouseDoubleClickEvent(QMouseEvent* event) {
    PassOn(event);
}

// Moves inside the stay rectangle leave the tip up and reach no one. A move outside it hides the
// tip and goes on to the widget below.
void CTitleTip1::mouseMoveEvent(QMouseEvent* event) {
    if (owner_ && stayRect_.contains(owner_->mapFromGlobal(event->globalPosition().toPoint())))
        return;
    PassOn(event);
}

// Scrolling closes the tip and always goes to the owner.
void CTitleTip1::wheelEvent(QWheelEvent* event) {
    HideTip();
    if (owner_) {
        QWheelEvent copy(owner_->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                         event->pixelDelta(), event->angleDelta(), event->buttons(),
                         event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(owner_, &copy);
    }
}

// Refuses while a tip is already up or while no widget has focus. Example: cell left 10, right
// 109, xOffset 4, text 100 px wide gives left 14 and right 117. Since 117 > 110, the tip opens at
// x 13 and is 105 px wide. With text 90 px wide, right is 107 and nothing is shown.
bool CTitleTip1::ShowTip(QWidget* owner, const QRect& cellRect, const QString& text, int xOffset,
                         const QFont& font) {
    if (isVisible() || QApplication::focusWidget() == nullptr)
        return false;
    // The stay rectangle is set before the fit test, so it changes even when no tip appears. It
    // reaches one pixel above and one below the cell.
    stayRect_ = cellRect.adjusted(0, -1, 0, 1);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const int left = cellRect.left() + xOffset;
    const int right = left + textWidth + 3;
    if (right <= cellRect.right() + 1)
        return false;  // it fits: no tip
    setFont(font);
    setText(text);
    const QPoint topLeft = owner->mapToGlobal(QPoint(left - 1, cellRect.top()));
    setGeometry(QRect(topLeft, QSize(right - left + 2, cellRect.height())));
    // owner_ is set only when the tip actually shows; PassOn, wheelEvent and PointerInStayRect all
    // use it afterwards.
    owner_ = owner;
    show();
    raise();
    watch_.start();
    return true;
}

// May be called whether or not the tip is up; the timer is stopped in either case.
void CTitleTip1::HideTip() {
    watch_.stop();
    if (isVisible())
        hide();
}

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    // Mouse tracking makes mouseMoveEvent run with no button held, which is the only time tips are
    // offered.
    setMouseTracking(true);
    // One column exactly as wide as the list: names that do not fit are cut, and the title
    // tip shows them whole.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// tip_ is a parentless top-level window, so it is hidden here before the list goes away.
CListCtrlEx::~CListCtrlEx() {
    tip_.HideTip();
}

// A point past the viewport's right edge counts as a miss. The returned rectangle is clipped to
// that edge, so a tip is only measured against the visible part of the cell.
int CListCtrlEx::HitTestCell(const QPoint& point, QRect& cellRect, int& column) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return -1;
    if (point.x() > viewport()->rect().right())
        return -1;
    QRect rect = visualRect(index);
    rect.setRight(std::min(rect.right(), viewport()->rect().right()));
    cellRect = rect;
    column = index.column();
    return index.row();
}

// Any row out of range, -1 included, clears the selection instead. The current item is set before
// selecting, so focus and selection land on the same row.
void CListCtrlEx::SelectRow(int row) {
    if (row < 0 || row >= topLevelItemCount()) {
        clearSelection();
        return;
    }
    QTreeWidgetItem* item = topLevelItem(row);
    setCurrentItem(item);
    item->setSelected(true);
}

// Returns the row of the first selected item, or -1 when nothing is selected.
int CListCtrlEx::SelectedRow() const {
    const QList<QTreeWidgetItem*> items = selectedItems();
    if (items.isEmpty())
        return -1;
    return indexOfTopLevelItem(items.front());
}

void CListCtrlEx::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // A tip from an earlier cell goes once the pointer leaves its stay rectangle; both the point
    // and the rectangle are in viewport coordinates.
    if (tip_.Shown() && !tip_.StayRect().contains(point))
        tip_.HideTip();
    // New tips are measured only when no button, Shift or Ctrl is held and no tip is up.
    if (event->buttons() == Qt::NoButton &&
        !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && !tip_.Shown()) {
        QRect cellRect;
        int column = 0;
        const int row = HitTestCell(point, cellRect, column);
        if (row >= 0) {
            const QModelIndex index = model()->index(row, column);
            // Builds the same style option the view paints with, so subElementRect gives where the
            // text really starts, after any icon.
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            option.text = index.data().toString();
            option.features |= QStyleOptionViewItem::HasDisplay;
            const QRect textRect =
                style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
            // Example: cell left 0, text rectangle 22 to 99, focus-frame margin 2. Then margin is
            // 3, xOffset is 25, and the limit's right edge is the smaller of the cell's right edge
            // and 96.
            const int margin =
                style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
            const int xOffset = textRect.left() - cellRect.left() + margin;
            QRect limit = cellRect;
            limit.setRight(std::min(cellRect.right(), textRect.right() - margin));
            tip_.ShowTip(viewport(), limit, option.text, xOffset, font());
        }
    }
    // The base class always gets the move, whether or not a tip was shown.
    QTreeWidget::mouseMoveEvent(event);
}

void CListCtrlEx::mousePressEvent(QMouseEvent* event) {
    tip_.HideTip();
    QTreeWidget::mousePressEvent(event);
}

void CListCtrlEx::keyPressEvent(QKeyEvent* event) {
    tip_.HideTip();
    QTreeWidget::keyPressEvent(event);
}

void CListCtrlEx::leaveEvent(QEvent* event) {
    // The tip itself may take the pointer: that is no leaving the cell.
    if (!tip_.Shown() || !tip_.PointerInStayRect())
        tip_.HideTip();
    QTreeWidget::leaveEvent(event);
}

void CListCtrlEx::focusOutEvent(QFocusEvent* event) {
    tip_.HideTip();
    QTreeWidget::focusOutEvent(event);
}
