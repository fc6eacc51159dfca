#include "platform/display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace folv {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The X server answers DISPLAY, authorisation included, as Qt's own connection would ask it.
// A connection that answered is kept in `held`.
bool XServerAnswers(WindowCheck::Held& held) {
    if (held.connection != nullptr)
        return true;
    if (Env("DISPLAY").empty())
        return false;
    // Qt's X platform loads the same library; without it that platform cannot start either.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr)
        return false;
    using Connect = void*(const char*, int*);
    using HasError = int(void*);
    auto* connect = reinterpret_cast<Connect*>(::dlsym(xcb, "xcb_connect"));
    auto* hasError = reinterpret_cast<HasError*>(::dlsym(xcb, "xcb_connection_has_error"));
    auto* disconnect = reinterpret_cast<WindowCheck::Disconnect*>(::dlsym(xcb, "xcb_disconnect"));
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr) {
        ::dlclose(xcb);
        return false;
    }
    // Never null: a failed connection is an object in an error state.
    void* connection = connect(nullptr, nullptr);
    if (connection != nullptr && hasError(connection) == 0) {
        held = WindowCheck::Held{xcb, connection, disconnect};
        return true;
    }
    if (connection != nullptr)
        disconnect(connection);
    ::dlclose(xcb);
    return false;
}

// Something listens on the Wayland socket the client library would open.
bool WaylandAnswers() {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socket.get() >= 0 && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                                          sizeof address) == 0;
}

// The platforms Qt tries, in its order: QT_QPA_PLATFORM's list, else X, or Wayland in a
// Wayland session that is not GNOME's.
std::vector<std::string> PlatformsQtTries(bool& named) {
    std::string list = Env("QT_QPA_PLATFORM");
    named = !list.empty();
    if (!named) {
        list = "xcb";
        const std::string desktop =
            Lower(Env("XDG_CURRENT_DESKTOP")) + ":" + Lower(Env("XDG_SESSION_DESKTOP"));
        if (Env("XDG_SESSION_TYPE") == "wayland" && desktop.find("gnome") == std::string::npos)
            list = "wayland";
    }
    std::vector<std::string> names;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        std::string_view entry = rest.substr(0, semicolon);
        // "name:option=value,..." passes options to the platform.
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty())
            names.emplace_back(entry);
        if (semicolon == std::string_view::npos)
            break;
        rest.remove_prefix(semicolon + 1);
    }
    return names;
}

}  // namespace

std::string WindowCheck::Ask() {
    bool named = false;
    std::string reasons;
    for (const std::string& platform : PlatformsQtTries(named)) {
        std::string reason;
        if (platform == "xcb") {
            if (XServerAnswers(held_))
                return {};
            const std::string display = Env("DISPLAY");
            reason = display.empty() ? "DISPLAY is unset"
                                     : "cannot connect to the X display \"" + display + "\"";
        } else if (platform.starts_with("wayland")) {
            if (WaylandAnswers())
                return {};
            const std::string wayland = Env("WAYLAND_DISPLAY");
            reason = "cannot connect to the Wayland display \"" +
                     (wayland.empty() ? std::string("wayland-0") : wayland) + "\"";
        } else {
            // Off screen, VNC, a frame buffer: nothing to ask beforehand.
            return {};
        }
        if (reasons.find(reason) == std::string::npos)
            reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    if (Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty() && !named)
        return "no display: DISPLAY and WAYLAND_DISPLAY are unset";
    if (named)
        reasons += " (QT_QPA_PLATFORM=" + Env("QT_QPA_PLATFORM") + ")";
    return reasons.empty() ? std::string("no window platform to try") : reasons;
}

WindowCheck::WindowCheck() : problem_(Ask()) {}

WindowCheck::~WindowCheck() {
    if (held_.connection != nullptr)
        held_.disconnect(held_.connection);
    if (held_.library != nullptr)
        ::dlclose(held_.library);
}

std::string WindowProblem() {
    return WindowCheck().Problem();
}

}  // namespace folv
