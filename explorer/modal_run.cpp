/*
 * Routes every secondary dialog through one replaceable runner; without one, the dialog's own
 * modal loop runs.
 */
#include "explorer/modal_run.h"

#include <QDialog>

#include "explorer/button_focus.h"

namespace folv {

namespace {
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}
}  // namespace

int RunModal(QDialog& dialog) {
    ShowButtonFocus(dialog);
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

void SetModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

}  // namespace folv
