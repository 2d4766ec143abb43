#pragma once
// The folder scan: replaces the store's photos with those found in the chosen folders.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/json.h"
#include "core/result.h"
#include "engine/store/database.h"

namespace engine::scanner {

struct ScanFoldersResponse {
  std::uint64_t images_found = 0;
  std::uint64_t cloud_skipped = 0;
};
core::Json to_json(const ScanFoldersResponse& r);

// The folder text used to compare folders: one trailing "/" removed (unless the text is "/").
// Case and backslashes are kept: on Linux both are part of a name.
std::string normalize_path(std::string_view folder);

// The folders to walk: shortest normalized text first (stable), dropping any folder equal to or
// below a folder already kept (whole path components only). Texts are kept as sent.
std::vector<std::string> deduplicate_folders(const std::vector<std::string>& folders);

// Clears `cancel` and the previous results in `db`, then walks each folder with the stored
// exclusions (or the built-in ones), sending "scan-progress" before and after each walk and
// storing each folder's photos before the next. Folders are resolved to their canonical paths
// before they are compared and walked, and the photos are stored under those paths; progress
// names each folder as it was sent. Each file gets one record, however many paths lead to it.
// Errors: the store's text, or "CANCELLED" (earlier folders stay stored).
core::Result<ScanFoldersResponse> scan_folders(const std::vector<std::string>& folders, database::Database& db,
                                               core::EventSink& events, std::atomic<bool>& cancel);

}  // namespace engine::scanner
