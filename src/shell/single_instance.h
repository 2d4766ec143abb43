#pragma once
// One running instance per user. The first launch holds a lock file and listens on a Unix socket
// in the user's runtime folder (a folder of mode 0700 owned by the user); a later launch finds the
// lock taken, hands its arguments and working folder over through the socket, and ends.
#include <string>
#include <vector>

namespace shell {

class SingleInstance {
 public:
  enum class Role {
    Primary,     // this launch is the running instance and listens for later ones
    HandedOver,  // another instance of this user runs and has been told; end with status 0
    Standalone,  // the guard could not be set up or reach the other instance; run without listening
  };

  // Tries to reach a running instance keyed by `identifier`; `args` and `cwd` are what a later
  // launch hands over. Uses $XDG_RUNTIME_DIR, else a 0700 folder of the user's under /tmp.
  SingleInstance(const std::string& identifier, const std::vector<std::string>& args, const std::string& cwd);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  // The listening socket of a primary instance (-1 otherwise); readable when a launch connects.
  int listen_fd() const { return listen_fd_; }
  // Accepts one waiting connection and drops it after checking that its peer is this user: a later
  // launch changes nothing in the running one. Never blocks.
  void accept_one();

 private:
  Role role_ = Role::Standalone;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

}  // namespace shell
