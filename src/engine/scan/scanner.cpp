/*
 * Turns a folder tree or a catalogue's path list into photo records. A folder scan first walks the
 * tree on the calling thread to collect paths, then builds the records on the worker pool, chunk
 * by chunk. A catalogue scan checks its rows in parallel, drops repeats in row order and builds
 * records for the rest. Both use a set of file ids to recognise a file met again. That set is
 * touched only outside the parallel steps, so it needs no lock. The cancel flag is only polled
 * here, never set.
 */
#include "engine/scan/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include <tbb/parallel_for.h>

#include "core/image_extensions.h"
#include "core/paths.h"
#include "core/pools.h"
#include "core/utf8.h"
#include "engine/image/metadata.h"
#include "engine/scan/exclusions.h"
#include "engine/store/records.h"

namespace engine::scanner {

namespace {

constexpr std::size_t kRecordChunk = 100;
constexpr std::size_t kCatalogChunk = 500;
constexpr std::uint64_t kCancelCheckEvery = 500;

// Relaxed order is enough because the flag publishes no other data; a reader only has to notice it
// eventually.
bool cancelled(const std::atomic<bool>& c) { return c.load(std::memory_order_relaxed); }

// Depth-first walk in listing order, a folder before its contents.
class Walker {
 public:
  // Holds references only, so the exclusions, the flag and the id set must outlive the walker.
  Walker(const std::vector<std::string>& exclusions, const std::atomic<bool>& cancel,
         core::FileIdSet& seen)
      : exclusions_(exclusions), cancel_(cancel), seen_(seen) {}

  void walk_root(const std::string& root) {
    struct stat st;
    // A NUL inside the text would end it early at c_str(), and a different path would be examined.
    // stat follows links, which is how a root that is a link gets walked.
    if (root.find('\0') != std::string::npos || ::stat(root.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) visit(root, DT_DIR);
    else if (S_ISREG(st.st_mode)) visit(root, DT_REG);
    else visit(root, DT_UNKNOWN);
  }

  bool stopped() const { return stopped_; }
  std::vector<std::string>& kept() { return kept_; }
  std::uint64_t skipped() const { return skipped_; }
  std::uint64_t not_utf8() const { return not_utf8_; }

 private:
  void visit(const std::string& path, unsigned char type) {
    if (stopped_) return;
    // The lossy text serves only for matching; the walk goes on with the original bytes, since
    // only they open the entry. The root passes this test too, so a root below a pattern such as
    // "/usr" yields nothing.
    const bool excluded = core::is_valid_utf8(path)
                              ? exclusions::is_excluded(path, exclusions_)
                              : exclusions::is_excluded(core::lossy_utf8(path), exclusions_);
    if (excluded) return;
    // Only entries that pass the exclusions are counted, so the flag is read at the 500th, 1000th
    // and so on of those. Once stopped_ is set, every level of the recursion unwinds.
    if (++count_ % kCancelCheckEvery == 0 && cancelled(cancel_)) {
      stopped_ = true;
      return;
    }
    // Links, sockets, devices and entries of unknown type match neither branch and are dropped.
    // This is what keeps links below the root from being followed.
    if (type == DT_DIR) {
      walk_folder(path);
    } else if (type == DT_REG) {
      consider_file(path);
    }
  }

  void walk_folder(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    // The whole listing is read and the handle closed before going deeper, so a deep tree does not
    // hold one open handle per level.
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(std::string(name), e->d_type);
    }
    ::closedir(d);
    for (auto& [name, type] : entries) {
      if (stopped_) return;
      std::string path = core::paths::join(folder, name);
      // Some file systems do not report the type in the listing. lstat rather than stat keeps a
      // link a link here, so it is still not followed.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      visit(path, type);
    }
  }

  void consider_file(const std::string& path) {
    if (!is_scan_extension(path)) return;
    // A path that is not valid UTF-8 cannot be handed to the page; it is counted, not altered.
    // It is no cloud placeholder, so it has a count of its own.
    if (!core::is_valid_utf8(path)) {
      ++not_utf8_;
      return;
    }
    if (!is_locally_available(path)) {
      ++skipped_;
      return;
    }
    // Another path to a file already kept (a hard link, or one reached from an earlier root) would
    // make the file its own duplicate.
    if (auto id = core::file_id(path); id && !seen_.insert(*id).second) return;
    // Also reached when no file id could be had: such a file is kept without the check for
    // repeats.
    kept_.push_back(path);
  }

  const std::vector<std::string>& exclusions_;
  const std::atomic<bool>& cancel_;
  core::FileIdSet& seen_;
  std::vector<std::string> kept_;
  std::uint64_t skipped_ = 0;
  std::uint64_t not_utf8_ = 0;
  std::uint64_t count_ = 0;
  bool stopped_ = false;
};

// Runs `step` for paths[begin, end) on the worker pool, keeping the results in path order.
template <class Step>
void run_chunk(const std::vector<std::string>& paths, std::size_t begin, std::size_t end,
               std::vector<ImageMetadata>& out, Step step) {
  // One slot per path lets each task write its own element without a lock, and reading the slots
  // in index order restores path order whichever task ends first. An empty slot means the step
  // gave no record and is passed over.
  std::vector<std::optional<ImageMetadata>> slots(end - begin);
  core::worker_pool().execute([&] {
    tbb::parallel_for(std::size_t{0}, end - begin, [&](std::size_t i) { slots[i] = step(paths[begin + i]); });
  });
  for (auto& s : slots)
    if (s) out.push_back(std::move(*s));
}

// What checking one catalogue row found.
struct RowCheck {
  enum class Kind : std::uint8_t { Missing, Cloud, Present };
  Kind kind = Kind::Missing;
  std::string path;  // the row's path with "." and ".." folded
  core::FileId id;   // set when present
};

RowCheck check_row(const std::string& listed) {
  RowCheck r;
  r.path = core::paths::normalize_lexically(listed);
  // A folder, FIFO or device named like a photo is no photo file: it counts as missing.
  struct stat st;
  if (r.path.find('\0') != std::string::npos || ::stat(r.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return r;
  // stat followed any link, so the id below is that of the target: a link and the file it points
  // to get the same id and count as one file.
  r.kind = is_locally_available(r.path) ? RowCheck::Kind::Present : RowCheck::Kind::Cloud;
  r.id = core::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return r;
}

// The path a catalogue photo is stored under: its canonical form, unless that cannot be had or
// could not travel as text.
std::string record_path(const std::string& path) {
  auto canonical = core::paths::canonical(path);
  // A link with a valid name may lead to a file whose real path is not valid UTF-8; the listed
  // path is then kept. When neither is valid, the canonical one is used.
  if (!canonical || (!core::is_valid_utf8(*canonical) && core::is_valid_utf8(path))) return path;
  return std::move(*canonical);
}

}  // namespace

bool is_scan_extension(std::string_view path) {
  auto ext = core::paths::extension_of(path);
  // Longer extensions are turned away before the copy is made. "JPG" passes and is looked up as
  // "jpg".
  if (!ext || ext->size() > 4) return false;
  std::string lower(*ext);
  // Only ASCII letters can lower-case into one of the accepted names.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return core::image_extensions::is_scanned(lower);
}

ImageMetadata build_photo_record(const std::string& path) {
  ImageMetadata m;
  m.path = path;
  std::string_view name = path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // "/p/a.jpg" gives "a.jpg"; a path ending in "/" leaves nothing after the slash and gives
  // "unknown".
  m.name = (name.empty() || name == ".." || !core::is_valid_utf8(name)) ? "unknown"
                                                                                  : std::string(name);
  struct statx sx;
  // statx is used because plain stat gives no creation time on Linux.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME, &sx) == 0) {
    m.size = sx.stx_size;
    // The mask tells whether the file system supplied a creation time at all. A time before 1970
    // is negative and would become a huge number in the unsigned field, so it is left unset.
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec >= 0)
      m.date_created = static_cast<std::uint64_t>(sx.stx_btime.tv_sec);
  }
  m.date_taken = get_exif_date(path);
  const image::Size size = get_image_dimensions(path);
  m.width = size.width;
  m.height = size.height;
  m.selected = false;
  return m;
}

WalkResult walk_photo_files(const std::string& root, const std::vector<std::string>& exclusions,
                            const std::atomic<bool>& cancel, core::FileIdSet& seen) {
  Walker walker(exclusions, cancel, seen);
  walker.walk_root(root);
  return WalkResult{std::move(walker.kept()), walker.skipped(), walker.not_utf8(), walker.stopped()};
}

WalkResult walk_photo_files(const std::string& root, const std::vector<std::string>& exclusions,
                            const std::atomic<bool>& cancel) {
  // A set of its own means repeats are recognised within this one walk only.
  core::FileIdSet seen;
  return walk_photo_files(root, exclusions, cancel, seen);
}

ScanResult scan_directory(const std::string& root, const std::vector<std::string>& exclusions,
                          const std::atomic<bool>& cancel) {
  core::FileIdSet seen;
  return scan_directory(root, exclusions, cancel, seen);
}

ScanResult scan_directory(const std::string& root, const std::vector<std::string>& exclusions,
                          const std::atomic<bool>& cancel, core::FileIdSet& seen) {
  ScanResult result;
  WalkResult walked = walk_photo_files(root, exclusions, cancel, seen);
  // The walk reads the flag only at every 500th entry, so a small folder can end without noticing
  // it; hence the second test.
  if (walked.stopped || cancelled(cancel)) return result;

  const auto& kept = walked.paths;
  result.images.reserve(kept.size());
  for (std::size_t begin = 0; begin < kept.size(); begin += kRecordChunk) {
    if (cancelled(cancel)) return ScanResult{};
    // 250 kept files make chunks of 100, 100 and 50, with the flag read before each one.
    const std::size_t end = std::min(kept.size(), begin + kRecordChunk);
    run_chunk(kept, begin, end, result.images,
              [&](const std::string& p) -> std::optional<ImageMetadata> {
                // Tasks not yet started when the flag goes up give no record, which ends a chunk
                // early without opening more files.
                if (cancelled(cancel)) return std::nullopt;
                return build_photo_record(p);
              });
  }
  result.skipped = walked.skipped;
  result.not_utf8 = walked.not_utf8;
  return result;
}

CatalogScanResult process_catalog_files(const std::vector<std::string>& paths,
                                        const std::atomic<bool>& cancel) {
  CatalogScanResult result;
  core::FileIdSet seen;
  for (std::size_t begin = 0; begin < paths.size(); begin += kCatalogChunk) {
    if (cancelled(cancel)) {
      result.images.clear();
      return result;
    }
    const std::size_t end = std::min(paths.size(), begin + kCatalogChunk);
    std::vector<RowCheck> checks(end - begin);
    core::worker_pool().execute([&] {
      tbb::parallel_for(std::size_t{0}, checks.size(),
                        [&](std::size_t i) { checks[i] = check_row(paths[begin + i]); });
    });
    // In row order, so the first row naming a file is the one recorded.
    std::vector<std::string> fresh;
    // Of five rows, one missing, one cloud-only and three present with two naming the same file,
    // the counts become missing 1, cloud_only 1 and verified 2. The three counts can therefore add
    // up to less than the number of rows.
    for (auto& c : checks) {
      if (c.kind == RowCheck::Kind::Missing) ++result.missing;
      else if (c.kind == RowCheck::Kind::Cloud) ++result.cloud_only;
      else if (seen.insert(c.id).second) fresh.push_back(std::move(c.path));
    }
    run_chunk(fresh, 0, fresh.size(), result.images, [](const std::string& p) -> std::optional<ImageMetadata> {
      // Resolved only now, after repeats are gone, so canonical paths are looked up just for files
      // that get a record.
      return build_photo_record(record_path(p));
    });
  }
  // Set only when all chunks are done; the cancelled return above leaves it at 0, in step with the
  // cleared images.
  result.verified = result.images.size();
  return result;
}

}  // namespace engine::scanner
