#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/json.h"

namespace shell {

namespace {

// A private folder: ours, a real folder, no access for anyone else.
bool ensure_private_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string runtime_folder(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    std::string dir = std::string(xdg) + "/" + identifier;
    return ensure_private_folder(dir) ? dir : "";
  }
  std::string dir = "/tmp/" + identifier + "-" + std::to_string(getuid());
  return ensure_private_folder(dir) ? dir : "";
}

bool peer_is_this_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& identifier, const std::vector<std::string>& args,
                               const std::string& cwd) {
  std::string dir = runtime_folder(identifier);
  if (dir.empty()) return;
  socket_path_ = dir + "/instance.sock";
  sockaddr_un addr{};
  if (!fill_address(socket_path_, addr)) return;

  lock_fd_ = open((dir + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return;

  if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    // We hold the lock for our whole life: any socket file left here belongs to a dead instance.
    unlink(socket_path_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(socket_path_.c_str(), 0600) != 0 ||
        listen(fd, 8) != 0) {
      close(fd);
      return;
    }
    listen_fd_ = fd;
    role_ = Role::Primary;
    return;
  }
  close(lock_fd_);
  lock_fd_ = -1;

  // Another instance holds the lock; it may still be between taking it and listening.
  for (int attempt = 0; attempt < 40; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (!peer_is_this_user(fd)) {
        close(fd);
        return;
      }
      core::Json msg = {{"args", args}, {"cwd", cwd}};
      std::string line = msg.dump(-1, ' ', false, core::Json::error_handler_t::replace) + "\n";
      // The running instance may drop the connection at once; that is no failure of ours.
      (void)send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      close(fd);
      role_ = Role::HandedOver;
      return;
    }
    int err = errno;
    close(fd);
    if (err != ENOENT && err != ECONNREFUSED) return;
    usleep(50 * 1000);
  }
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SingleInstance::accept_one() {
  if (listen_fd_ < 0) return;
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // A later launch's arguments and folder are read and dropped: the running window stays as it
  // is. Another user's connection is not even read.
  if (peer_is_this_user(fd)) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
  close(fd);
}

}  // namespace shell
