/*
 * Plays queued DIALOG steps against the windows that open during a call. Queue turns a directive
 * into a step on a deque, and an application-wide event filter watches for Show events. When a new
 * top-level dialog appears it becomes the target, and PlayNext runs one step at a time,
 * rescheduling itself through zero-delay timers so that the dialog's own event loop handles each
 * step before the next one starts. Message boxes are answered on their own by AnswerBox. Reset
 * drops any steps left over and forgets the target.
 */
#include "tools/folvcad/dialog_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "platform/text.h"
#include "tools/folvcad/cad_host.h"

namespace folvcad {

namespace {

// A control is found by its object name, "ctl" followed by the id, so id 12 looks for "ctl12". The
// result is nullptr when the dialog has no such child.
QWidget* Control(QDialog* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

std::u16string Number(int value) {
    return folv::FromUtf8(std::to_string(value));
}

}  // namespace

DialogDriver::DialogDriver(Console& console, bool closeLeftOpen)
    : console_(console), closeLeftOpen_(closeLeftOpen) {
    qApp->installEventFilter(this);
}

void DialogDriver::Say(std::u16string_view text) {
    console_.Line(text);
}

// Keywords match in any case. "click 12" queues Click with id 12. "press x" fails toInt and falls
// through to the complaint, as does any line with another number of words.
bool DialogDriver::Queue(std::u16string_view directive) {
    const QStringList words =
        QString::fromStdU16String(std::u16string(directive)).split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    if (words.size() == 1 && words[0].compare(u"cancel", Qt::CaseInsensitive) == 0) {
        steps_.push_back({Step::Kind::Cancel, 0});
        return true;
    }
    if (words.size() == 2) {
        const int id = words[1].toInt(&ok);
        if (ok && words[0].compare(u"click", Qt::CaseInsensitive) == 0) {
            steps_.push_back({Step::Kind::Click, id});
            return true;
        }
        if (ok && words[0].compare(u"press", Qt::CaseInsensitive) == 0) {
            steps_.push_back({Step::Kind::Press, id});
            return true;
        }
    }
    Say(u"DIALOG what? " + std::u16string(directive));
    return false;
}

void DialogDriver::Reset() {
    steps_.clear();
    dialog_ = nullptr;
}

// Always returns false, so the Show event still reaches the window being shown.
bool DialogDriver::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show)
        return false;
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        if (closeLeftOpen_ || !steps_.empty())
            QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
                if (box)
                    AnswerBox(box);
            });
        return false;
    }
    auto* dialog = qobject_cast<QDialog*>(watched);
    // A dialog that is already the target and shows again does not restart playback.
    if (dialog == nullptr || !dialog->isWindow() || dialog == dialog_)
        return false;
    // With no steps and no closeLeftOpen, the window is left for the user.
    if (steps_.empty() && !closeLeftOpen_)
        return false;
    dialog_ = dialog;
    QTimer::singleShot(0, this, [this] { PlayNext(); });
    return false;
}

void DialogDriver::AnswerBox(QObject* object) {
    auto* box = qobject_cast<QMessageBox*>(object);
    if (box == nullptr || !box->isVisible())
        return;
    Say(u"MESSAGE " + QuoteLisp(box->text().toStdU16String()));
    // Uses the default button, else the first button, else closes with result 0.
    QAbstractButton* button = box->defaultButton();
    if (button == nullptr && !box->buttons().isEmpty())
        button = box->buttons().front();
    if (button)
        button->click();
    else
        box->done(0);
}

void DialogDriver::PlayNext() {
    if (!dialog_ || !dialog_->isVisible())
        return;
    if (steps_.empty()) {
        if (closeLeftOpen_) {
            Say(u"DIALOG cancelled");
            dialog_->reject();
        }
        return;
    }
    const Step step = steps_.front();
    steps_.pop_front();
    // The step works through a guarded pointer, since the dialog may close or go away as the step
    // runs.
    QPointer<QDialog> dialog = dialog_;
    switch (step.kind) {
        case Step::Kind::Cancel:
            dialog->reject();
            break;
        case Step::Kind::Click: {
            QWidget* target = Control(dialog, step.id);
            if (target == nullptr || !target->isVisible()) {
                Say(u"DIALOG no control " + Number(step.id));
                break;
            }
            // A synthesised press and release at the control's centre reach controls that react to
            // mouse events rather than to click().
            const QPointF local = QPointF(target->rect().center());
            const QPointF global = QPointF(target->mapToGlobal(local.toPoint()));
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
            break;
        }
        case Step::Kind::Press: {
            auto* button = qobject_cast<QAbstractButton*>(Control(dialog, step.id));
            if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
                Say(u"DIALOG cannot press " + Number(step.id));
                break;
            }
            button->click();
            break;
        }
    }
    // Rescheduled even after a failed step. Once the window is hidden, the next run returns at the
    // top.
    QTimer::singleShot(0, this, [this] { PlayNext(); });
}

}  // namespace folvcad
