// Listening on the progress channel's datagram socket.
#include "platform/progress_listen.h"

#include "platform/progress.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// device and inode identify the socket file this listener bound, so that closing removes only that
// file.
struct ProgressListener {
  int fd = -1;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

namespace {

bool socket_address(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a socket lies at path that nobody listens on any more.
bool socket_is_stale(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  // Only an existing socket file can be stale; a regular file or symlink at the path is never
  // reported, so it is never unlinked.
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  close(probe);
  return refused;
}

}  // namespace

ProgressListener* progress_listen() {
  const std::string path = progress_socket_path();
  sockaddr_un address;
  if (!socket_address(path, &address)) return nullptr;
  // A stale file would make bind fail with EADDRINUSE; a live listener's socket is left, so bind
  // below fails and null is returned.
  if (socket_is_stale(path, address)) unlink(path.c_str());

  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  // Owner-only, so only this user's programs can post. (The umask is left
  // alone: other threads may be creating files.)
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  struct stat info {};
  // The mode is set after bind and the identity read afterwards; on any failure a file this call
  // bound is unlinked before returning null.
  if (!bound || chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || lstat(path.c_str(), &info) != 0) {
    if (bound) unlink(path.c_str());
    close(fd);
    return nullptr;
  }
  return new ProgressListener{fd, path, info.st_dev, info.st_ino};
}

int progress_listener_fd(const ProgressListener* listener) { return listener ? listener->fd : -1; }

bool progress_receive(ProgressListener* listener, int* message, std::string* first, std::string* second) {
  if (!listener) return false;
  char buffer[8192];
  for (;;) {
    // Loops past malformed datagrams; false once the queue is empty (EAGAIN) or recv fails. A
    // datagram longer than 8192 bytes is cut short.
    const ssize_t length = recv(listener->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // "number\tfirst\tsecond"; anything else is skipped.
    const std::string text(buffer, static_cast<size_t>(length));
    const size_t tab1 = text.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : text.find('\t', tab1 + 1);
    // For "7\tA\tB" tab1 is 1 and tab2 is 3, giving first "A" and second "B"; further tabs stay in
    // second.
    if (tab2 == std::string::npos) continue;
    char* end = nullptr;
    const long number = strtol(text.c_str(), &end, 10);
    // The number must fill everything before the first tab, so "7x\tA\tB" is skipped.
    if (end != text.c_str() + tab1) continue;
    *message = static_cast<int>(number);
    *first = text.substr(tab1 + 1, tab2 - tab1 - 1);
    *second = text.substr(tab2 + 1);
    return true;
  }
}

void progress_listener_close(ProgressListener* listener) {
  if (!listener) return;
  struct stat info {};
  // Unlinks only when the path still names the file recorded at bind; a socket another listener
  // bound there meanwhile is kept.
  if (lstat(listener->path.c_str(), &info) == 0 && info.st_dev == listener->device && info.st_ino == listener->inode) {
    unlink(listener->path.c_str());
  }
  close(listener->fd);
  delete listener;
}
