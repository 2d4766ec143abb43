#include "engine/scan/scanner_folders.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/cancel.h"
#include "core/paths.h"
#include "engine/scan/exclusions.h"
#include "engine/scan/scanner.h"
#include "engine/store/database.h"

namespace engine::scanner {

core::Json to_json(const ScanFoldersResponse& r) {
  core::Json j = core::Json::object();
  j["images_found"] = r.images_found;
  j["cloud_skipped"] = r.cloud_skipped;
  return j;
}

std::string normalize_path(std::string_view folder) {
  std::string out(folder);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::vector<std::string> deduplicate_folders(const std::vector<std::string>& folders) {
  if (folders.size() <= 1) return folders;
  std::vector<std::pair<std::string, std::string>> pairs;  // (normalized, as sent)
  pairs.reserve(folders.size());
  for (const auto& f : folders) pairs.emplace_back(normalize_path(f), f);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });

  std::vector<std::string> kept_norm, out;
  for (const auto& pair : pairs) {
    const std::string& norm = pair.first;
    const bool inside = std::any_of(kept_norm.begin(), kept_norm.end(), [&](const std::string& k0) {
      const std::string k = normalize_path(k0);
      if (norm == k) return true;
      const std::string prefix = (!k.empty() && k.back() == '/') ? k : k + "/";
      return norm.starts_with(prefix);
    });
    if (inside) continue;
    kept_norm.push_back(norm);
    out.push_back(pair.second);
  }
  return out;
}

namespace {

core::Json progress_json(const std::string& folder, std::uint64_t index, std::uint64_t total,
                         std::uint64_t found) {
  core::Json j = core::Json::object();
  j["current_folder"] = folder;
  j["folder_index"] = index;
  j["total_folders"] = total;
  j["images_found"] = found;
  return j;
}

core::Error cancelled_error() { return core::cancelled_error(); }

// A folder to walk: the canonical path the walk and the stored paths use, and the text the page
// sent, which progress reports.
struct Root {
  std::string walk;
  std::string shown;
};

// Every spelling of one folder (double slashes, ".", "..", a trailing "/", a link to it) becomes
// one canonical path before folders are compared, so no folder is walked twice. A folder that
// cannot be resolved (it does not exist) is kept as sent. Of several texts for one folder, the
// first sent names it.
std::vector<Root> roots_to_walk(const std::vector<std::string>& requested) {
  std::vector<std::string> canonical;
  std::unordered_map<std::string, std::string> shown;
  for (const auto& folder : requested) {
    std::string c = core::paths::canonical(folder).value_or(folder);
    shown.try_emplace(c, folder);
    canonical.push_back(std::move(c));
  }
  std::vector<Root> out;
  for (auto& c : deduplicate_folders(canonical)) {
    std::string text = shown.at(c);
    out.push_back({std::move(c), std::move(text)});
  }
  return out;
}

}  // namespace

core::Result<ScanFoldersResponse> scan_folders(const std::vector<std::string>& requested, database::Database& db,
                                               core::EventSink& events, std::atomic<bool>& cancel) {
  cancel.store(false, std::memory_order_relaxed);
  const std::vector<Root> folders = roots_to_walk(requested);
  const std::uint64_t n = folders.size();

  std::vector<std::string> patterns;
  if (auto stored = db.get_excluded_paths(); stored && !stored->empty()) patterns = std::move(*stored);
  else patterns = exclusions::get_default_exclusions();

  if (auto st = db.clear_scan_results(database::ClearScope::BeforeScan); !st) return st.take_error();

  ScanFoldersResponse total;
  std::uint64_t not_utf8 = 0;
  core::FileIdSet seen;  // files recorded by earlier folders of this scan
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string& folder = folders[i].walk;
    if (core::cancel_requested(cancel)) return cancelled_error();
    events.emit("scan-progress", progress_json(folders[i].shown, i + 1, n, total.images_found));

    ScanResult found = scan_directory(folder, patterns, cancel, seen);
    if (core::cancel_requested(cancel)) return cancelled_error();
    const std::uint64_t c = found.images.size();
    events.emit("scan-progress", progress_json(folders[i].shown, i + 1, n, total.images_found + c));

    auto stored = db.get_paths_in_folder(folder);
    if (!stored) return stored.take_error();
    std::unordered_set<std::string_view> fresh;
    fresh.reserve(found.images.size());
    for (const auto& m : found.images) fresh.insert(m.path);
    std::vector<std::string> stale;
    for (auto& p : *stored)
      if (!fresh.contains(p)) stale.push_back(std::move(p));

    if (core::cancel_requested(cancel)) return cancelled_error();
    if (!stale.empty())
      if (auto r = db.delete_photos_batch(stale); !r) return r.take_error();
    if (core::cancel_requested(cancel)) return cancelled_error();
    if (auto r = db.insert_photos_batch(found.images); !r) return r.take_error();

    total.images_found += c;
    total.cloud_skipped += found.skipped;
    not_utf8 += found.not_utf8;
  }
  // The page cannot be told about files it could never name; whoever runs the program can.
  if (not_utf8 == 1)
    std::fprintf(stderr, "scan: 1 file with a name that is not valid UTF-8 was left out\n");
  else if (not_utf8 > 1)
    std::fprintf(stderr, "scan: %llu files with names that are not valid UTF-8 were left out\n",
                 static_cast<unsigned long long>(not_utf8));
  return total;
}

}  // namespace engine::scanner
