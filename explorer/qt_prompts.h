#pragma once

#include "platform/prompts.h"

class QString;
class QWidget;

namespace folv {

// `text` with places a box may wrap it inside long runs without spaces (a path), shown
// unchanged.
QString WrappableText(const QString& text);

// Message boxes and file dialogs of the running program. Boxes are owned by the given
// window, or have none.
class QtPrompts final : public Prompts {
  public:
    explicit QtPrompts(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    PromptAnswer Message(const MessageRequest& request) override;
    std::optional<std::u16string> ChooseFile(const FileRequest& request) override;
    std::optional<std::u16string> ChooseFolder(const FolderRequest& request) override;

  private:
    QWidget* owner_;
};

}  // namespace folv
