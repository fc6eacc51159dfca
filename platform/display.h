#pragma once

#include <string>

namespace folv {

// Whether a window can open in this process: Problem() is empty when one of the window
// platforms Qt would try can start, else a sentence for the user. Qt ends the whole process
// when none of them starts, so a program, and above all a library running inside someone
// else's, asks first. QT_QPA_PLATFORM names the platforms as it does for Qt; X and Wayland are
// tried for real. The X connection that answered stays open while the check lives: keep it
// until Qt has connected, since an X server that resets when its last client leaves (Xvfb
// without -noreset) refuses the connections that come during the reset.
class WindowCheck {
  public:
    WindowCheck();
    ~WindowCheck();
    WindowCheck(const WindowCheck&) = delete;
    WindowCheck& operator=(const WindowCheck&) = delete;
    const std::string& Problem() const { return problem_; }

    using Disconnect = void(void*);
    struct Held {
        void* library = nullptr;
        void* connection = nullptr;
        Disconnect* disconnect = nullptr;
    };

  private:
    std::string Ask();
    Held held_;
    std::string problem_;
};

// The problem alone, the connection closed at once.
std::string WindowProblem();

}  // namespace folv
