#include "fileops/read_lease.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace fileops {

namespace {

sigset_t sigio_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGIO);
  return set;
}

}  // namespace

ReadLease::ReadLease(int fd) : fd_(fd) {
  const sigset_t set = sigio_set();
  if (::pthread_sigmask(SIG_BLOCK, &set, &old_mask_) != 0) return;
  masked_ = true;
  // Set before the lease, which keeps an owner already named: the signal goes to this thread alone.
  struct f_owner_ex owner {F_OWNER_TID, static_cast<pid_t>(::syscall(SYS_gettid))};
  if (::fcntl(fd_, F_SETOWN_EX, &owner) != 0) return;
  if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0)
    state_ = State::Held;
  else if (errno == EAGAIN)
    state_ = State::Writer;
}

ReadLease::~ReadLease() {
  if (state_ == State::Held) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  if (!masked_) return;
  // Once unlocked, the lease can send nothing more; what it sent meanwhile waits here.
  const sigset_t set = sigio_set();
  const struct timespec now {};
  while (::sigtimedwait(&set, nullptr, &now) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace fileops
