#pragma once

#include <QLayout>
#include <QPointer>
#include <QRect>
#include <vector>

namespace folv {

// What a window larger than its template grows by, and how the width is shared: `grid` goes
// to the three columns of cells, `panel` to the large preview beside them (grid + panel = dx).
struct TemplateGrowth {
    int dx = 0;
    int dy = 0;
    int grid = 0;
    int panel = 0;
};

// Shares the extra width so that the cells keep about the template's proportions as the
// four rows share the extra height; neither side gets less than three tenths of it.
// `cell` is a grid cell's size in the template.
TemplateGrowth SplitGrowth(QSize extra, QSize cell);

// How one control follows the window.
struct TemplateAnchor {
    enum class Role { Fixed, Cell, Label, Other };
    enum class Share { None, Grid, Panel, All };
    Role role = Role::Fixed;
    int row = 0;  // Cell and Label: the grid position
    int column = 0;
    Share moveX = Share::None;
    Share growX = Share::None;
    bool moveY = false;
    bool growY = false;
};

// The anchor of a control of template 137 or 102, from its ID and its place in the template:
// the cells and their labels share the grid's growth; the page list grows down; the folder
// field grows across; the details panel moves right with the grid, its wide fields and the
// large preview grow with it; what lies under the preview and the buttons move down, the
// file command buttons also to the right.
TemplateAnchor AnchorFor(int id, QRect templateRect);

// Where a control of the template goes in a window grown by `growth`.
QRect PlaceInGrownWindow(const TemplateAnchor& anchor, QRect templateRect,
                         const TemplateGrowth& growth);

// Lays out the controls a dialog template set up in `client` with fixed positions: at the
// template's size exactly as the template says, larger as the anchors say. Its minimum is
// the template's size.
class TemplateLayout final : public QLayout {
  public:
    explicit TemplateLayout(QWidget& client);
    ~TemplateLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Control {
        QPointer<QWidget> widget;
        QRect templateRect;
        TemplateAnchor anchor;
    };
    QSize templateSize_;
    QSize cellSize_;
    std::vector<Control> controls_;
};

}  // namespace folv
