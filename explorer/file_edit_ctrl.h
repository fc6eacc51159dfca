#pragma once

#include <QLineEdit>
#include <optional>
#include <string>
#include <string_view>

class QToolButton;

namespace folv {
class Prompts;
}

// A read-only folder field with a small "..." button inside its own frame, at its right end.
// The button, or Ctrl with the full stop key, opens the folder chooser on the folder shown;
// the chosen folder is put in with a trailing separator.
class CFileEditCtrl : public QLineEdit {
    Q_OBJECT
  public:
    explicit CFileEditCtrl(QWidget* parent = nullptr);

    void SetPrompts(folv::Prompts* prompts) { prompts_ = prompts; }
    // Opens the chooser. True when a folder was chosen and put in; the focus returns here in
    // every case.
    bool Browse();
    QToolButton* Button() const { return button_; }

    // The folder the chooser starts on for a text: the first name of a ';'-separated list
    // without surrounding blanks, made absolute against the current folder, without its
    // trailing separator unless it is the root. None for a text without a name.
    static std::optional<std::u16string> StartFolder(std::u16string_view text);

  signals:
    // Before the chooser opens; a receiver that sets *refuse prevents it.
    void beforeBrowse(bool* refuse);
    void afterBrowse();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void PlaceButton();

    QToolButton* button_;
    folv::Prompts* prompts_ = nullptr;
};
