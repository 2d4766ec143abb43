#pragma once
// A read lease held on an open file for one short step. The kernel grants it only while no process
// holds the file open for writing, so taking it tells whether a writer may still be at work.
// Its break signal (SIGIO, which would end the process) is aimed at the taking thread, blocked there
// and drained on release: it neither ends the application nor interrupts another thread.
#include <signal.h>

namespace fileops {

class ReadLease {
 public:
  enum class State {
    Held,         // no writer; held until destruction
    Writer,       // refused: the file is open for writing somewhere
    Unavailable,  // not to be had here (not the file's owner, a file system without leases)
  };

  // Tries to lease `fd`, which must be open read-only and outlive the lease. Must be destroyed on the
  // thread that made it.
  explicit ReadLease(int fd);
  ~ReadLease();
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  State state() const { return state_; }

 private:
  int fd_;
  State state_ = State::Unavailable;
  bool masked_ = false;
  sigset_t old_mask_{};
};

}  // namespace fileops
