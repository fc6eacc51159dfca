#pragma once

#include <QIcon>

class QWidget;

namespace folv {

// The application's icon, drawn from the SVG the install also puts in the icon theme,
// at the sizes title bars, task bars and switchers ask for.
QIcon ApplicationIcon();

// Centres a window about to be shown on its screen at its final size (the layout settled
// first), and once a window manager's frame is known, centres the frame.
void CentreAtFinalSize(QWidget& window);

}  // namespace folv
