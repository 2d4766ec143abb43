#pragma once
// Things that are not regular files but carry a photo's name: a FIFO (a plain open() blocks on it for
// ever), a symbolic link to /dev/zero (reads without end), a Unix socket and a folder. Each comes
// with the error a reader answers for it. A Watchdog ends the test program when a body blocks, so
// a regression fails instead of hanging the run.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct SpecialFile {
  std::string kind;   // "fifo", "zero", "socket", "folder"
  std::string path;
  std::string error;  // what a reader of the path answers
};

// Creates one of each kind in `dir`, named "<kind><suffix>" (for example "fifo.jpg").
std::vector<SpecialFile> make_special_files(const std::filesystem::path& dir, const std::string& suffix);

class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30));
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace testing_support
