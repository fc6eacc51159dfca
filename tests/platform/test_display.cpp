// Whether a window can open, asked before Qt is: every platform Qt would try, for real.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/display.h"

namespace {

constexpr const char* kVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                      "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"};

// Sets the variables of one case and puts the test's own back afterwards.
class Environment {
  public:
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            const auto it = values.find(name);
            if (it == values.end()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second.c_str(), 1);
            }
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// An X server of the test's own on a display number it picks itself; none when Xvfb is missing.
class Xvfb {
  public:
    // `noreset`: else the server resets whenever its last client leaves, as Xvfb does unless
    // told otherwise, and refuses the connections that come meanwhile.
    explicit Xvfb(bool noreset = true) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                     noreset ? "-noreset" : "-nolock", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        std::size_t got = 0;
        while (got + 1 < sizeof buffer) {
            const ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(buffer, '\n', got) != nullptr)
                break;
        }
        ::close(fds[0]);
        if (got > 0 && buffer[0] >= '0' && buffer[0] <= '9')
            display_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A listening socket where a Wayland compositor would have one.
class WaylandSocket {
  public:
    explicit WaylandSocket(const std::filesystem::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
    }
    ~WaylandSocket() {
        ::close(fd_);
        std::filesystem::remove(path_);
    }

  private:
    std::filesystem::path path_;
    int fd_;
};

struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // Empty: a window can open; else a piece of the reason.
    const char* problem;
};

TEST(WindowProblem, EveryPlatformQtWouldTry) {
    const Xvfb server;
    const std::filesystem::path runtime =
        std::filesystem::temp_directory_path() / ("folv-display-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    const WaylandSocket compositor(runtime / "wayland-test");
    const std::string dir = runtime.string();
    // A display number nobody serves.
    const std::string deadX = ":" + std::to_string(5000 + ::getpid() % 1000);

    std::vector<Case> cases = {
        {"NoDisplayAtAll", {}, "DISPLAY and WAYLAND_DISPLAY are unset"},
        {"DeadXServer", {{"DISPLAY", deadX}}, "cannot connect to the X display"},
        {"OffScreenNamed", {{"QT_QPA_PLATFORM", "offscreen"}}, ""},
        {"XNamedWithoutDisplay", {{"QT_QPA_PLATFORM", "xcb"}}, "DISPLAY is unset"},
        {"FallbackInTheList", {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, ""},
        {"WaylandOnlyButQtTriesX",
         {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", dir}},
         "DISPLAY is unset"},
        {"WaylandSession",
         {{"WAYLAND_DISPLAY", "wayland-test"},
          {"XDG_RUNTIME_DIR", dir},
          {"XDG_SESSION_TYPE", "wayland"}},
         ""},
        {"WaylandNamedWithOptions",
         {{"WAYLAND_DISPLAY", "wayland-test"},
          {"XDG_RUNTIME_DIR", dir},
          {"QT_QPA_PLATFORM", "wayland:nodecorations"}},
         ""},
        {"WaylandNamedNobodyListens",
         {{"WAYLAND_DISPLAY", "wayland-gone"},
          {"XDG_RUNTIME_DIR", dir},
          {"QT_QPA_PLATFORM", "wayland"}},
         "cannot connect to the Wayland display \"wayland-gone\""},
    };
    if (!server.Display().empty()) {
        cases.push_back({"LiveXServer", {{"DISPLAY", server.Display()}}, ""});
        cases.push_back({"XNamedLive",
                         {{"DISPLAY", server.Display()}, {"QT_QPA_PLATFORM", "wayland;xcb"}},
                         ""});
    } else {
        ADD_FAILURE() << "Xvfb did not start: the live X cases are left out";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Environment environment(c.env);
        const std::string problem = folv::WindowProblem();
        if (*c.problem == 0) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    std::filesystem::remove_all(runtime);
}

// A check keeps its connection while it lives, so a server that resets after its last client
// does not refuse the program's own connection that follows at once.
TEST(WindowProblem, TheCheckHoldsTheServerForTheNextConnection) {
    const Xvfb server(false);
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb did not start";
    const Environment environment({{"DISPLAY", server.Display()}});
    for (int i = 0; i < 10; ++i) {
        // The server may still be resetting after the last round's check left.
        std::optional<folv::WindowCheck> check;
        for (int wait = 0; wait < 200; ++wait) {
            check.emplace();
            if (check->Problem().empty())
                break;
            check.reset();
            ::usleep(10000);
        }
        ASSERT_TRUE(check.has_value()) << "the server never answered";
        // Stands for Qt's connection right after the check.
        ASSERT_EQ(folv::WindowProblem(), "") << i;
    }
}

}  // namespace
