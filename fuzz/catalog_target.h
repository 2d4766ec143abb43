#pragma once
// A catalogue reader on the fuzz input as its SQLite file. SQLite may leave a journal or WAL file
// beside it; those go after each run so that one input never changes how the next is read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "library/parsers.h"
#include "scratch.h"

namespace fuzz {

// `database` is the catalogue file's name inside `library` (a folder under the scratch folder, or
// "" for the scratch folder itself); the reader is given `library`, or the file when `library` is "".
inline void read_catalog(library::types::LibraryType kind, const std::string& library,
                         const std::string& database, const std::uint8_t* data, std::size_t size) {
  const std::string rel = library.empty() ? database : library + "/" + database;
  const auto file = write_scratch(rel, data, size);
  const auto root = library.empty() ? file : scratch_dir() / library;
  (void)library::parsers::extract_library_paths(kind, root.string());
  std::error_code ec;
  for (const char* suffix : {"-journal", "-wal", "-shm"})
    std::filesystem::remove(file.string() + suffix, ec);
}

}  // namespace fuzz
