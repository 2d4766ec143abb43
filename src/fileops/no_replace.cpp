/*
 * Makes the renameat2 system call directly, without a C library wrapper; the shorter overloads all
 * end in the one with two folders.
 */
#include "fileops/no_replace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace fileops {

int rename_noreplace(const char* from, const char* to) { return rename_noreplace(AT_FDCWD, from, to); }

int rename_noreplace(int dir, const char* from, const char* to) { return rename_noreplace(dir, from, dir, to); }

int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE));
}

// EEXIST is not among these: it means the name is taken, not that the rename is unsupported.
bool cannot_rename_noreplace(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace fileops
