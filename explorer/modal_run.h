#pragma once

#include <functional>

class QDialog;

namespace folv {

// Runs a secondary dialog modally and returns its result. Window tests put a runner in its
// place that fills the dialog in and ends it, as a user would.
int RunModal(QDialog& dialog);

using ModalRunner = std::function<int(QDialog&)>;
// An empty runner restores the modal loop.
void SetModalRunner(ModalRunner runner);

}  // namespace folv
