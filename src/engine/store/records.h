#pragma once
// The store's records as they travel between the modules and, as JSON, to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/result.h"

namespace engine {

// One photo as the page sees it. `path` is the photo's identity in the store.
struct ImageMetadata {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> date_taken;
  std::optional<std::uint64_t> date_created;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool selected = false;
};

// Photos shown together. `hash_key` is unique per answer: "group_<id>" for similar groups, the
// shared fingerprint (with a content-digest prefix when one fingerprint has several groups) for exact.
struct DuplicateGroup {
  std::string hash_key;
  std::vector<ImageMetadata> photos;
};

// Everything the store holds of one photo: its record and its three fingerprints.
struct PhotoDebugInfo {
  ImageMetadata photo;
  std::optional<std::string> file_hash;
  std::optional<std::string> ahash_hex;
  std::optional<std::string> histogram;
};

// The last recorded scan: when, from which source ("system_scan" or a library type), which mode.
struct ScanMetadata {
  std::int64_t scan_date = 0;
  std::string scan_type;
  std::string scan_mode;
};

// One logged file action.
struct ActionHistoryEntry {
  std::int64_t id = 0;
  std::string action_type;
  std::int64_t file_count = 0;
  std::int64_t success_count = 0;
  std::int64_t failed_count = 0;
  std::optional<std::string> destination;
  std::int64_t timestamp = 0;
  std::optional<std::string> scan_type;
  std::optional<std::string> scan_mode;
};

// A photo read for similarity grouping; `histogram` is empty when none is stored.
struct HashedPhoto {
  std::string path;
  std::string ahash_hex;
  std::string histogram;
  ImageMetadata metadata;
};

// One photo's hashing results; an empty text means that computation failed.
struct PhotoHashes {
  std::string path;
  std::string file_hash;
  std::string ahash_hex;
  std::string histogram;
};

// JSON writers, keys in field order. Those carrying a path fail with
// "path contains invalid UTF-8 characters" when the path is not valid UTF-8.
core::Result<core::Json> to_json(const ImageMetadata& m);
core::Result<core::Json> to_json(const DuplicateGroup& g);
core::Result<core::Json> to_json(const std::vector<DuplicateGroup>& groups);
// The same reply written straight as its compact JSON text (the bytes core::json_text gives for
// to_json(groups)), for replies of tens of thousands of photos.
core::Result<std::string> to_json_text(const std::vector<DuplicateGroup>& groups);
core::Result<core::Json> to_json(const PhotoDebugInfo& d);
core::Json to_json(const ScanMetadata& s);
core::Json to_json(const ActionHistoryEntry& e);

}  // namespace engine

namespace core {

// Object form (any key order, unknown keys ignored, both dates optional) or the 8-value array form.
template <>
struct ValueReader<engine::ImageMetadata> {
  static Result<engine::ImageMetadata> read(const Json& v);
};

// Object form {hash_key, photos} or the 2-value array form.
template <>
struct ValueReader<engine::DuplicateGroup> {
  static Result<engine::DuplicateGroup> read(const Json& v);
};

}  // namespace core
