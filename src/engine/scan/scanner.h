#pragma once
// The folder walk and the per-file photo records shared by folder and catalogue scans.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_identity.h"
#include "engine/store/records.h"

namespace engine::scanner {

// What one folder walk found.
struct ScanResult {
  std::vector<ImageMetadata> images;  // walk order
  // Photo files left out because their metadata could not be read or they are not on the local disk.
  std::uint64_t skipped = 0;
  // Photo files left out because their path is not valid UTF-8: it could not travel as text.
  std::uint64_t not_utf8 = 0;
};

// The photo files a walk keeps, before any record is built.
struct WalkResult {
  std::vector<std::string> paths;  // walk order
  std::uint64_t skipped = 0;
  std::uint64_t not_utf8 = 0;
  bool stopped = false;  // the cancel flag was seen during the walk
};

// The walk of scan_directory alone: entries matching the exclusions are dropped (folders are not
// entered), links below the root are not followed, and only regular files with a scan extension
// are kept. A file already in `seen` (another path of it, such as a hard link, came first) is left
// out; every kept file is added to `seen`.
WalkResult walk_photo_files(const std::string& root, const std::vector<std::string>& exclusions,
                            const std::atomic<bool>& cancel, core::FileIdSet& seen);
WalkResult walk_photo_files(const std::string& root, const std::vector<std::string>& exclusions,
                            const std::atomic<bool>& cancel);

// Walks `root` (followed when it is a link; links below it are not), dropping what matches the
// exclusions, and builds a record for every photo file on the worker pool, one per file: of several
// paths to one file (hard links) the first met is kept. `seen` carries the files kept by earlier
// walks of the same scan. Never fails: unreadable entries are left out. When `cancel` is seen set,
// answers no images.
ScanResult scan_directory(const std::string& root, const std::vector<std::string>& exclusions,
                          const std::atomic<bool>& cancel, core::FileIdSet& seen);
ScanResult scan_directory(const std::string& root, const std::vector<std::string>& exclusions,
                          const std::atomic<bool>& cancel);

// The record of one file: size and creation time from its metadata, capture date and dimensions
// from its content. Missing information gives zero or none values; never fails.
ImageMetadata build_photo_record(const std::string& path);

// True when the file name's extension, lower-cased, is one a folder scan accepts.
bool is_scan_extension(std::string_view path);

// What checking a catalogue's files found.
struct CatalogScanResult {
  std::vector<ImageMetadata> images;  // catalogue order
  std::uint64_t verified = 0;         // always images.size()
  std::uint64_t missing = 0;
  std::uint64_t cloud_only = 0;
};

// Checks every listed file on the worker pool, 500 paths at a time: unreadable metadata counts as
// missing, a file not on the local disk as cloud-only, any other gets its record, under its
// canonical path. Paths are read after their "." and ".." are folded; rows naming a file already
// recorded (another spelling, a link, a hard link) add nothing, so each file has one record. Each
// row still counts once in missing or cloud-only. When `cancel` is seen set before a chunk,
// answers no images (the counts reached so far stay).
CatalogScanResult process_catalog_files(const std::vector<std::string>& paths,
                                        const std::atomic<bool>& cancel);

}  // namespace engine::scanner
