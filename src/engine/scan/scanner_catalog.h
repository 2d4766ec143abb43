#pragma once
// The catalogue scan: replaces the store's photos with the catalogue's photos present on disk.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/events.h"
#include "core/json.h"
#include "core/result.h"
#include "engine/store/database.h"

namespace engine::scanner {

struct CatalogScanResponse {
  std::uint64_t images_found = 0;
  std::uint64_t missing_count = 0;
  std::uint64_t cloud_skipped = 0;
};
core::Json to_json(const CatalogScanResponse& r);

// Clears `cancel` and the previous results in `db`, reads the catalogue of kind `kind` (one of the
// four library-type texts) at `catalog_path`, checks its files with "catalog-scan-progress" phases
// "reading", "processing" and "saving", and stores the records in one batch. Errors: the store's
// or the reader's text, "Unknown library type: <kind>", "No photos found in catalog.", "CANCELLED"
// (nothing stored).
core::Result<CatalogScanResponse> scan_catalog(std::string_view kind, const std::string& catalog_path,
                                               database::Database& db, core::EventSink& events,
                                               std::atomic<bool>& cancel);

}  // namespace engine::scanner
