#pragma once
// The process-wide closing flag and the count of running file actions. When the window goes, the
// host raises the flag and waits for the count to fall to zero: each running action stops at its
// next file boundary and records what it did, and no action begins after that. Kept apart from the
// scan-cancel flag: cancelling a scan never stops a file action.
namespace core {

// True once the application is closing; cheap enough to ask before every file.
bool closing();

// Sets or clears the flag without waiting (tests clear it again).
void set_closing(bool v);

// Raises the flag, then returns once no file action is running (at once when none is).
void close_and_wait_for_file_actions();

// One running file action for as long as it lives. Refused (false) when the flag is already
// raised: the action must then touch nothing and answer at once.
class FileActionScope {
 public:
  FileActionScope();
  ~FileActionScope();
  FileActionScope(const FileActionScope&) = delete;
  FileActionScope& operator=(const FileActionScope&) = delete;

  explicit operator bool() const { return admitted_; }

 private:
  bool admitted_ = false;
};

}  // namespace core
