#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <string>
#include <string_view>

class QDialog;

namespace folvcad {

class Console;

// Plays the DIALOG lines of a script in the next window the plug-in opens: "click N" clicks
// control N (a preview cell), "press N" presses button N, "cancel" cancels. Message boxes
// are answered with their default button and printed as MESSAGE "text". With `closeLeftOpen`
// a window still open when the steps have run out is cancelled, so a script never waits
// for a user.
class DialogDriver : public QObject {
    Q_OBJECT
  public:
    DialogDriver(Console& console, bool closeLeftOpen);

    // A DIALOG line without its first word; false (with a line printed) when it is unknown.
    bool Queue(std::u16string_view directive);
    // Steps not played by the end of a call are dropped.
    void Reset();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Step {
        enum class Kind { Click, Press, Cancel } kind;
        int id = 0;
    };

    void PlayNext();
    void AnswerBox(QObject* box);
    void Say(std::u16string_view text);

    Console& console_;
    bool closeLeftOpen_;
    std::deque<Step> steps_;
    QPointer<QDialog> dialog_;
};

}  // namespace folvcad
