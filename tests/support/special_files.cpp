/*
 * Creates paths that look like photos but cannot be read as files, and guards the tests that open
 * them. `make_special_files` pairs each path with the error expected from a reader. `Watchdog`
 * runs a thread that waits for its destructor's signal and ends the process if the limit passes
 * first.
 */
#include "support/special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/regular_file.h"

namespace testing_support {

namespace fs = std::filesystem;

// Names must be new in `dir`, as `mkfifo` fails on an existing one. The socket is left out when
// its path is too long or cannot be bound, so callers shouldn't count on four entries.
std::vector<SpecialFile> make_special_files(const fs::path& dir, const std::string& suffix) {
  std::vector<SpecialFile> out;
  const std::string not_regular = core::kNotRegularFileText;

  const fs::path fifo = dir / ("fifo" + suffix);
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  out.push_back({"fifo", fifo.string(), not_regular});

  const fs::path zero = dir / ("zero" + suffix);
  fs::create_symlink("/dev/zero", zero);
  out.push_back({"zero", zero.string(), not_regular});

  const fs::path socket_path = dir / ("socket" + suffix);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.string().size() < sizeof addr.sun_path) {
    std::strcpy(addr.sun_path, socket_path.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      out.push_back({"socket", socket_path.string(), not_regular});
    // The socket's path stays on disk after closing.
    if (s >= 0) ::close(s);
  }

  const fs::path folder = dir / ("folder" + suffix);
  fs::create_directory(folder);
  out.push_back({"folder", folder.string(), "Is a directory (os error 21)"});
  return out;
}

Watchdog::Watchdog(std::string what, std::chrono::seconds limit) {
  thread_ = std::thread([this, what = std::move(what), limit] {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "%s did not finish within %lld s: it blocks or reads without end\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // Exits without running destructors, since the blocked thread cannot be unwound.
    std::_Exit(1);
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace testing_support
