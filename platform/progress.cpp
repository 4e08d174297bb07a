// Progress messages over a Unix datagram socket.
#include "platform/progress.h"

#include "platform/locations.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Holds one connected datagram socket; the caller owns it until progress_window_close.
struct ProgressWindow {
  int fd = -1;
};

std::string progress_socket_path() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) : data_root();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/ProgressDailog";
}

ProgressWindow* progress_window_find() {
  std::string path = progress_socket_path();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path, else there is no display.
  if (path.size() >= sizeof address.sun_path) return nullptr;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);

  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Connecting fails when no socket file exists or nothing is bound to it, so callers get null and
  // post nothing.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return nullptr;
  }
  return new ProgressWindow{fd};
}

void progress_post(ProgressWindow* window, int message, const std::string& first, const std::string& second) {
  if (!window || window->fd < 0) return;
  // The receiver splits at the first two tabs, so a tab inside first moves its tail into second.
  std::string text = std::to_string(message) + "\t" + first + "\t" + second;
  // Posted, not sent: the receiver's pace never holds the engine up.
  (void)send(window->fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void progress_window_close(ProgressWindow* window) {
  if (!window) return;
  if (window->fd >= 0) close(window->fd);
  delete window;
}
