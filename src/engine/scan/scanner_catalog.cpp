/*
 * Runs a catalogue scan from the first progress event to the stored records. It empties the
 * previous results, reads the listed paths, has process_catalog_files check them and stores the
 * outcome in one batch. A failing step ends the scan at once, and nothing here puts the old
 * results back.
 */
#include "engine/scan/scanner_catalog.h"

#include "core/cancel.h"
#include "engine/scan/scanner.h"
#include "engine/store/database.h"
#include "library/parsers.h"

namespace engine::scanner {

core::Json to_json(const CatalogScanResponse& r) {
  return core::Json{{"images_found", r.images_found}, {"missing_count", r.missing_count}, {"cloud_skipped", r.cloud_skipped}};
}

namespace {

// Every phase sends the same six fields, so a listener handles one shape; counts not known yet go
// out as 0.
void send_progress(core::EventSink& events, const char* phase, std::uint64_t processed,
                   std::uint64_t total, std::uint64_t verified, std::uint64_t missing,
                   std::uint64_t cloud) {
  events.emit("catalog-scan-progress", core::Json{{"phase", phase},
                                                  {"processed", processed},
                                                  {"total", total},
                                                  {"verified", verified},
                                                  {"missing", missing},
                                                  {"cloud_skipped", cloud}});
}

}  // namespace

core::Result<CatalogScanResponse> scan_catalog(std::string_view kind_text, const std::string& catalog_path,
                                               database::Database& db, core::EventSink& events,
                                               std::atomic<bool>& cancel) {
  // Must come first: a flag left set by an earlier cancel would end this scan at its first check.
  cancel.store(false, std::memory_order_relaxed);
  if (auto st = db.clear_scan_results(database::ClearScope::BeforeScan); !st) return st.take_error();
  send_progress(events, "reading", 0, 0, 0, 0, 0);

  auto kind = library::types::parse_library_type(kind_text);
  if (!kind) return core::error("Unknown library type: " + std::string(kind_text));
  // Reading the catalogue stops as soon as the scan is cancelled.
  library::parsers::ReadLimits limits;
  limits.cancel = &cancel;
  auto paths = library::parsers::extract_library_paths(*kind, catalog_path, limits);
  if (!paths) return paths.take_error();
  if (paths->empty()) return core::error("No photos found in catalog.");
  if (core::cancel_requested(cancel)) return core::cancelled_error();

  const std::uint64_t n = paths->size();
  send_progress(events, "processing", 0, n, 0, 0, 0);
  CatalogScanResult checked = process_catalog_files(*paths, cancel);
  // A cancelled check answers an empty image list, just as a catalogue whose files are all missing
  // does. Only the flag tells them apart, so it is read before "saving" is announced or anything
  // is stored.
  if (core::cancel_requested(cancel)) return core::cancelled_error();
  send_progress(events, "saving", n, n, checked.verified, checked.missing, checked.cloud_only);

  if (!checked.images.empty())
    if (auto r = db.insert_photos_batch(checked.images); !r) return r.take_error();
  return CatalogScanResponse{checked.verified, checked.missing, checked.cloud_only};
}

}  // namespace engine::scanner
