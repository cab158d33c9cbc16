/*
 * Decides, before any toolkit code runs, whether a display can be reached by actually connecting
 * to the X11 or Wayland socket named in the environment. QT_QPA_PLATFORM gives the order of
 * platforms to try; without it, Wayland is tried before X11. The search ends with an empty reason
 * at the first reachable display or at any platform that needs no display. Each probe opens a
 * socket, connects, and closes it at once.
 */
#include "app/shell/display_check.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace app {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool ConnectUnix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Two bytes are kept free: an abstract name needs its leading zero byte, and a filesystem path
  // needs its terminating one.
  if (path.size() + 2 > sizeof(address.sun_path)) return false;
  const size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // An abstract name is counted exactly, with no terminator. A filesystem path includes its
  // terminator, so "/tmp/.X11-unix/X0" gives the offset plus 18.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                  path.size() + (abstract ? 0 : 1));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return ok;
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // Each resolved address is tried until one connects. Once getaddrinfo succeeds, the list is
  // freed whatever the outcome.
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

// DISPLAY is "[host]:number[.screen]"; a local display is a socket in /tmp/.X11-unix.
bool XDisplayReachable(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  // The display number runs from after the last colon to the first dot after it. ":1.0" gives "1",
  // and "host:12", with no dot, takes the rest of the string.
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + number;
    // The socket is tried as a file first, then under the same name in the abstract namespace.
    return ConnectUnix(socket, false) || ConnectUnix(socket, true);
  }
  if (host.rfind('/', 0) == 0)
    return ConnectUnix(display.substr(0, display.find('.', colon)), false);
  // TCP displays listen on 6000 plus the display number, so "server:2" tries port 6002.
  return ConnectTcp(host, 6000 + std::atoi(number.c_str()));
}

bool WaylandReachable(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/') return ConnectUnix(name, false);
  // A relative Wayland name is looked up in XDG_RUNTIME_DIR. Without that variable, the display
  // counts as unreachable.
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && ConnectUnix(runtime + "/" + name, false);
}

}  // namespace

std::string NoDisplayReason() {
  const std::string display = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  const std::string platforms = Env("QT_QPA_PLATFORM");
  std::vector<std::string> wanted;
  std::stringstream list(platforms);
  for (std::string item; std::getline(list, item, ';');) {
    // Text after a colon holds platform options and is dropped, so "xcb:foo" counts as "xcb".
    const std::string name = item.substr(0, item.find(':'));
    if (!name.empty()) wanted.push_back(name);
  }
  if (wanted.empty()) wanted = {"wayland", "xcb"};
  for (const std::string& name : wanted) {
    if (name == "xcb") {
      if (XDisplayReachable(display)) return {};
    } else if (name.rfind("wayland", 0) == 0) {
      if (WaylandReachable(wayland)) return {};
    } else {
      return {};  // offscreen, minimal, vnc, eglfs, linuxfb …: no desktop session needed
    }
  }
  // With neither variable set, the reason says so. Otherwise it names the values that could not be
  // reached.
  if (display.empty() && wayland.empty())
    return "no display: DISPLAY and WAYLAND_DISPLAY are not set (the program needs a desktop "
           "session)";
  std::string reason = "cannot reach the display";
  if (!display.empty()) reason += " DISPLAY=" + display;
  if (!wayland.empty()) reason += " WAYLAND_DISPLAY=" + wayland;
  return reason;
}

}  // namespace app
