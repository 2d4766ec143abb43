#pragma once
// Which file a path names. Two paths name the same file exactly when their device and inode agree,
// whatever spellings, symbolic links or hard links lead to it; comparing texts is never enough.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace core {

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.inode * 0x9e3779b97f4a7c15ULL ^ id.device);
  }
};

using FileIdSet = std::unordered_set<FileId, FileIdHash>;

// The file `path` names (symbolic links followed). None when its metadata cannot be read or the
// text holds a NUL character.
std::optional<FileId> file_id(const std::string& path);

}  // namespace core
