#pragma once
// Renaming without ever replacing what is at the new name.
namespace fileops {

// renameat2 with RENAME_NOREPLACE: 0, or -1 with errno (EEXIST when the name is taken).
int rename_noreplace(const char* from, const char* to);

// The same between two names in the folder open as `dir`.
int rename_noreplace(int dir, const char* from, const char* to);

// The same from `from` (relative to the folder open as `from_dir`, or AT_FDCWD) to `to` (relative
// to `to_dir`).
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to);

// Whether `err` from rename_noreplace means the file system (or kernel) cannot rename that way.
bool cannot_rename_noreplace(int err);

}  // namespace fileops
