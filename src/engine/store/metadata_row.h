#pragma once
// A photo record read from the columns a store query selects in kMetadataColumns order.
#include "core/sqlite_statement.h"
#include "engine/store/records.h"

namespace engine::database {

inline constexpr const char* kMetadataColumns =
    "path, name, size, date_taken, date_created, width, height, selected";

// Strict reads of the record's columns from `first` on into `m`.
inline core::Status read_metadata(const core::sqlite::Statement& st, int first, ImageMetadata& m) {
  return st.read(first, m.path, m.name, m.size, m.date_taken, m.date_created, m.width, m.height, m.selected);
}

}  // namespace engine::database
