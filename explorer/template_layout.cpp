#include "explorer/template_layout.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "explorer/thumb_dlg_ids.h"

namespace folv {
namespace {

using namespace thumb_ids;

// Lines of template 137 in pixels: the details panel starts right of the grid, the group
// box "Current file" and the large preview start at these heights, the buttons sit below
// the last row of labels.
constexpr int kPanelLeft = 365;
constexpr int kPanelTop = 52;
constexpr int kPreviewTop = 72;
constexpr int kButtonRowTop = 358;
// Fields of the panel at least this wide grow with it; captions and the search box do not.
constexpr int kWideField = 100;

constexpr int kColumns = 3;
constexpr int kRows = 4;

int Amount(TemplateAnchor::Share share, const TemplateGrowth& growth) {
    switch (share) {
        case TemplateAnchor::Share::Grid:
            return growth.grid;
        case TemplateAnchor::Share::Panel:
            return growth.panel;
        case TemplateAnchor::Share::All:
            return growth.dx;
        case TemplateAnchor::Share::None:
            break;
    }
    return 0;
}

// The first pixel of part `index` of `total` shared out in `parts` nearly equal pieces.
int PartStart(int total, int index, int parts) {
    return static_cast<int>(static_cast<long long>(total) * index / parts);
}

}  // namespace

TemplateGrowth SplitGrowth(QSize extra, QSize cell) {
    TemplateGrowth growth;
    growth.dx = std::max(0, extra.width());
    growth.dy = std::max(0, extra.height());
    const double ratio = cell.height() > 0 ? double(cell.width()) / cell.height() : 4.0 / 3.0;
    const int keep = static_cast<int>(std::lround(kColumns * (double(growth.dy) / kRows) * ratio));
    growth.grid = std::clamp(keep, growth.dx * 3 / 10, growth.dx - growth.dx * 3 / 10);
    growth.panel = growth.dx - growth.grid;
    return growth;
}

TemplateAnchor AnchorFor(int id, QRect r) {
    using Role = TemplateAnchor::Role;
    using Share = TemplateAnchor::Share;
    TemplateAnchor a;
    if (id >= kFirstCell && id <= kLastCell) {
        a.role = Role::Cell;
        a.row = (id - kFirstCell) / kColumns;
        a.column = (id - kFirstCell) % kColumns;
        return a;
    }
    if (id >= kFirstLabel && id <= kLastLabel) {
        a.role = Role::Label;
        a.row = (id - kFirstLabel) / kColumns;
        a.column = (id - kFirstLabel) % kColumns;
        return a;
    }
    a.role = Role::Other;
    if (id == kPageListId) {
        a.growY = true;
    } else if (id == kDirectory) {
        a.growX = Share::All;
    } else if (r.top() >= kButtonRowTop) {
        // "<<" and ">>" stay under the page list; the file commands keep to the right edge.
        a.moveY = true;
        if (id != kNext && id != kPrevious)
            a.moveX = Share::All;
    } else if (r.left() >= kPanelLeft) {
        a.moveX = Share::Grid;
        if (r.width() >= kWideField)
            a.growX = Share::Panel;
        if (r.top() >= kPanelTop && r.top() <= kPreviewTop) {
            a.growY = true;  // the group box and the large preview
        } else if (r.top() > kPreviewTop) {
            a.moveY = true;  // the details under the preview, the search box, the progress bar
        }
    } else {
        a.role = Role::Fixed;
    }
    return a;
}

QRect PlaceInGrownWindow(const TemplateAnchor& a, QRect r, const TemplateGrowth& growth) {
    using Role = TemplateAnchor::Role;
    switch (a.role) {
        case Role::Fixed:
            return r;
        case Role::Cell:
        case Role::Label: {
            const int x0 = PartStart(growth.grid, a.column, kColumns);
            const int x1 = PartStart(growth.grid, a.column + 1, kColumns);
            const int y0 = PartStart(growth.dy, a.row, kRows);
            const int y1 = PartStart(growth.dy, a.row + 1, kRows);
            if (a.role == Role::Cell)
                return {r.x() + x0, r.y() + y0, r.width() + x1 - x0, r.height() + y1 - y0};
            // A label stays under its cell.
            return {r.x() + x0, r.y() + y1, r.width() + x1 - x0, r.height()};
        }
        case Role::Other:
            break;
    }
    return {r.x() + Amount(a.moveX, growth), r.y() + (a.moveY ? growth.dy : 0),
            r.width() + Amount(a.growX, growth), r.height() + (a.growY ? growth.dy : 0)};
}

TemplateLayout::TemplateLayout(QWidget& client) : QLayout(nullptr) {
    templateSize_ = client.size();
    cellSize_ = QSize(87, 65);
    for (QObject* child : client.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow())
            continue;
        const int id = widget->property("id").toInt();
        if (id == kFirstCell)
            cellSize_ = widget->size();
        controls_.push_back({widget, widget->geometry(), AnchorFor(id, widget->geometry())});
    }
    setContentsMargins(0, 0, 0, 0);
    client.setLayout(this);
}

TemplateLayout::~TemplateLayout() = default;

void TemplateLayout::addItem(QLayoutItem* item) {
    // The controls are the template's; nothing is added later.
    delete item;
}

QLayoutItem* TemplateLayout::itemAt(int) const {
    return nullptr;
}

QLayoutItem* TemplateLayout::takeAt(int) {
    return nullptr;
}

int TemplateLayout::count() const {
    return 0;
}

QSize TemplateLayout::sizeHint() const {
    return templateSize_;
}

QSize TemplateLayout::minimumSize() const {
    return templateSize_;
}

void TemplateLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const TemplateGrowth growth = SplitGrowth(rect.size() - templateSize_, cellSize_);
    for (const Control& control : controls_) {
        // Hidden controls are placed too, so that they are right when shown.
        if (control.widget)
            control.widget->setGeometry(
                PlaceInGrownWindow(control.anchor, control.templateRect, growth)
                    .translated(rect.topLeft()));
    }
}

}  // namespace folv
