#pragma once

class QWidget;

namespace folv {

// Gives the push buttons under `root` a dotted frame while they have the keyboard focus. The
// desktop's own style draws a focused default button (OK, Accept, Close) exactly like an
// unfocused one, so a keyboard user cannot tell where Enter and Space go.
void ShowButtonFocus(QWidget& root);

}  // namespace folv
