#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "explorer/app_icon.h"
#include "platform/display.h"

namespace folv {

// A Qt application for the life of a scope, made only when the process has none (a host
// that runs Qt keeps its own), and only when a window can open: Qt would end the process.
class QtAppScope {
  public:
    explicit QtAppScope(const char* name) : name_(name) {
        if (QApplication::instance() == nullptr) {
            // Kept while the application connects: see WindowCheck.
            check_ = std::make_unique<WindowCheck>();
            problem_ = check_->Problem();
            if (!problem_.empty())
                return;
            own_ = std::make_unique<QApplication>(argc_, argv_);
            // Every window of ours, message boxes too, carries the icon; the desktop entry's
            // name ties the windows to it on desktops that match by that name.
            QApplication::setWindowIcon(ApplicationIcon());
            QGuiApplication::setDesktopFileName(QStringLiteral("folvane"));
        }
    }
    QtAppScope(const QtAppScope&) = delete;
    QtAppScope& operator=(const QtAppScope&) = delete;

    // False when no window can open; Problem() then says why.
    bool Ready() const { return QApplication::instance() != nullptr; }
    const std::string& Problem() const { return problem_; }

  private:
    std::unique_ptr<WindowCheck> check_;
    std::string problem_;
    // The application keeps references to these: they live as long as it does.
    QByteArray name_;
    int argc_ = 1;
    char* argv_[2] = {name_.data(), nullptr};
    std::unique_ptr<QApplication> own_;
};

}  // namespace folv
