/*
 * Collects photo paths from the catalogue databases of several photo programs.
 * extract_library_paths picks a reader by library kind; a reader opens the database read-only, has
 * table_kind vet the tables, runs a fixed query, and its row callback builds a path and hands it
 * to keep_if_image. Where several table layouts are possible they are tried in a fixed order, and
 * the first that yields a usable path wins. An empty list becomes an error text, so a successful
 * result holds at least one path. The Windows Photos branch only probes for files and reads no
 * database.
 */
#include "library/parsers.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include "core/image_extensions.h"
#include "core/paths.h"
#include "core/utf8.h"

namespace library::parsers {

namespace {

using core::error;
using core::paths::join;

// Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 text keeps its bytes and its
// length.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Keeps a path only when it can travel as text and names a picture. A NUL byte would cut the path
// short in every file call, so a catalogue could make us act on another file.
void keep_if_image(PathList& out, std::string path) {
  // A path that fails a test is dropped without an error and the read goes on. If every row fails,
  // the list stays empty and the readers treat that as no photos found.
  if (path.find('\0') == std::string::npos && core::is_valid_utf8(path) && is_image_extension(path))
    out.push_back(std::move(path));
}

// A relative path from a Photos catalogue must stay inside the library: no absolute path, no "..".
bool is_contained_relative(std::string_view rel) {
  // An empty text passes: it has no leading slash, and its single empty component is not "..".
  if (!rel.empty() && rel.front() == '/') return false;
  // Checks whole components between slashes, so "a..b" passes. For "a/.." the first round sees "a"
  // and moves start to 2, the second sees ".." and refuses. The bound is <= because start may
  // equal the size after a trailing slash, where substr still gives an empty piece; after the last
  // component start is size + 1 and the loop ends.
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

using core::sqlite::Statement;

// A failed read the readers pass over gives success; a fatal one (see fatal_error) its error.
core::Status unless_fatal(const CatalogDb& db, const core::Status& read) {
  if (read) return read;
  if (auto e = fatal_error(db, read.take_error())) return *e;
  return core::Status();
}

// Runs a statement on `table` whose rows are read by `on_row`. A table that is not plain (a view,
// a computed column among `columns`) gives nothing, as a missing one does. Fails for a lock held
// elsewhere or a stopped read; any other failure ends the rows read so far, as if the statement gave
// nothing more.
template <class OnRow>
core::Status read_rows(const CatalogDb& db, std::string_view table,
                       std::initializer_list<std::string_view> columns, std::string_view sql, OnRow on_row) {
  auto kind = table_kind(db, table, columns);
  if (!kind) return kind.take_error();
  // Only Other stops here. Any remaining kind goes on to prepare, whose failure unless_fatal turns
  // into success unless it is fatal.
  if (*kind == TableKind::Other) return core::Status();
  auto st = prepare(db, sql);
  if (!st) return unless_fatal(db, st.take_error());
  return unless_fatal(db, core::sqlite::for_each_row(*st, on_row));
}

// Declared ahead because extract_library_paths calls them, while their bodies stand in the second
// unnamed namespace further down.
core::Result<PathList> lightroom_cc_search(const std::string& folder, const ReadLimits& limits);
core::Result<PathList> windows_photos_branch(const std::string& folder);

}  // namespace

bool is_image_extension(std::string_view text) {
  // A dot and three letters already make four bytes, as in ".jpg", so a shorter text is refused
  // without a lookup.
  if (text.size() < 4) return false;
  // Only ASCII suffixes can match, so lower-casing ASCII letters suffices.
  const std::string lower = ascii_lower(text);
  // Ending in ".EXT" is having EXT after the last dot.
  const auto dot = lower.rfind('.');
  // For "IMG.1.JPG" the last dot is at 5, so the lookup receives "jpg". The view points into
  // `lower`, which lives until the function returns.
  return dot != std::string::npos &&
         core::image_extensions::is_catalogued(std::string_view(lower).substr(dot + 1));
}

core::Result<PathList> extract_library_paths(types::LibraryType kind, const std::string& path,
                                             const ReadLimits& limits) {
  // There is no default label, so a compiler that checks enum coverage can point out a kind left
  // unhandled. A value outside the enumerators reaches the error after the switch.
  switch (kind) {
    case types::LibraryType::LightroomClassic:
      return extract_lightroom_classic_paths(path, limits);
    case types::LibraryType::PhotosApp: {
      // Photos.sqlite goes first, so a library holding both files is read from it and photos.db is
      // ignored. The error below names only this first choice.
      const std::string d1 = join(join(path, "database"), "Photos.sqlite");
      if (core::paths::exists(d1)) return extract_photos_from_sqlite(d1, path, limits);
      const std::string d2 = join(join(path, "database"), "photos.db");
      if (core::paths::exists(d2)) return extract_photos_from_sqlite(d2, path, limits);
      return error("Photos database not found at: " + core::lossy_utf8(d1));
    }
    case types::LibraryType::LightroomCc:
      return lightroom_cc_search(path, limits);
    case types::LibraryType::WindowsPhotos:
      return windows_photos_branch(path);
  }
  return error("Unknown library type");
}

// Tries ZGENERICASSET, ZASSET and RKMaster in that order and returns the first list that is not
// empty, so rows of two tables never mix. With only ZASSET present, the first round yields
// nothing, the second fills the list and RKMaster is not queried. A fatal read error ends the
// search at once.
core::Result<PathList> extract_photos_from_sqlite(const std::string& database,
                                                  const std::string& library, const ReadLimits& limits) {
  auto db = open_database_readonly(database, limits);
  if (!db) return db.take_error();

  const std::string originals = join(library, "originals");
  const std::string masters = join(library, "Masters");

  for (const char* table : {"ZGENERICASSET", "ZASSET"}) {
    // Existence only decides between the two folders: Masters is the fallback and is not itself
    // checked. A row with "A" and "x.jpg" then names "x.jpg" in folder "A" under the chosen base.
    const std::string base = core::paths::exists(originals) ? originals : masters;
    PathList out;
    // The column list includes the two that only the WHERE clause uses, since a computed column
    // there must rule the table out too. A NULL in ZTRASHEDSTATE or ZKIND fails the comparison
    // with 0, so such a row is left out.
    auto st = read_rows(*db, table, {"ZDIRECTORY", "ZFILENAME", "ZTRASHEDSTATE", "ZKIND"},
                        std::string("SELECT ZDIRECTORY, ZFILENAME FROM ") + table +
                            " WHERE ZFILENAME IS NOT NULL AND ZDIRECTORY IS NOT NULL"
                            " AND ZTRASHEDSTATE = 0 AND ZKIND = 0",
                        [&](const Statement& row) {
                          auto dir = row.text_view(0);
                          auto file = row.text_view(1);
                          if (!dir || !file) return;
                          // Each part is checked on its own, because either could climb: folder
                          // "a" with file "../../x.jpg" would leave the base folder although "a"
                          // alone is harmless.
                          if (!is_contained_relative(*dir) || !is_contained_relative(*file)) return;
                          keep_if_image(out, join(join(base, *dir), *file));
                        });
    // Tested before the list, so a fatal error discards the paths already collected instead of
    // passing off a partial list as complete.
    if (!st) return st.take_error();
    if (!out.empty()) return out;
  }

  PathList out;
  // Here one column holds folder and name together, so a single containment check covers the row.
  // The path is joined to Masters whether or not an originals folder exists.
  auto st = read_rows(*db, "RKMaster", {"imagePath", "isInTrash"},
                      "SELECT imagePath FROM RKMaster WHERE imagePath IS NOT NULL AND isInTrash = 0",
                      [&](const Statement& row) {
                        auto rel = row.text_view(0);
                        if (!rel || !is_contained_relative(*rel)) return;
                        keep_if_image(out, join(masters, *rel));
                      });
  if (!st) return st.take_error();
  if (!out.empty()) return out;
  return error("No photos found. The Photos library format may be unsupported for this macOS version.");
}

core::Result<PathList> extract_lightroom_classic_paths(const std::string& catalog, const ReadLimits& limits) {
  if (!core::paths::exists(catalog)) return error("Lightroom catalog not found: " + catalog);
  auto db = open_database_readonly(catalog, limits);
  if (!db) return db.take_error();

  // The three tables the query joins, with the columns it names in each, must be plain tables.
  auto refusal = [&](const char* table, std::initializer_list<std::string_view> columns) -> std::optional<core::Error> {
    // Unlike read_rows, which skips such a table, this turns Other into an error, because the
    // query cannot do without any of the three. An empty optional means that the reader may go on.
    auto kind = table_kind(*db, table, columns);
    if (!kind) return kind.take_error();
    if (*kind != TableKind::Other) return std::nullopt;
    return error(std::string("Failed to query Lightroom catalog. Error: ") + table +
                 " is not a plain table. The catalog format may be incompatible or corrupted.");
  };
  if (auto e = refusal("AgLibraryFile", {"folder", "baseName", "extension"})) return *e;
  if (auto e = refusal("AgLibraryFolder", {"id_local", "rootFolder", "pathFromRoot"})) return *e;
  if (auto e = refusal("AgLibraryRootFolder", {"id_local", "absolutePath"})) return *e;

  // The inner joins leave out a file whose folder or root folder row is missing. SQL filters NULL
  // only in the base name and extension; a NULL in the other two columns is left to the row
  // callback.
  auto st = prepare(*db,
                    "SELECT AgLibraryRootFolder.absolutePath, AgLibraryFolder.pathFromRoot, "
                    "AgLibraryFile.baseName, AgLibraryFile.extension "
                    "FROM AgLibraryFile "
                    "INNER JOIN AgLibraryFolder ON AgLibraryFile.folder = AgLibraryFolder.id_local "
                    "INNER JOIN AgLibraryRootFolder ON AgLibraryFolder.rootFolder = AgLibraryRootFolder.id_local "
                    "WHERE AgLibraryFile.baseName IS NOT NULL AND AgLibraryFile.extension IS NOT NULL");
  if (!st) {
    if (auto e = fatal_error(*db, st.take_error())) return *e;
    return error("Failed to query Lightroom catalog. Error: " + st.error() +
                 ". The catalog format may be incompatible or corrupted.");
  }

  PathList out;
  // Separates a query that fails before its first row, which is an error, from one that breaks off
  // later, whose paths are kept unless the failure is fatal. Any row clears it, even one the
  // callback then skips.
  bool first = true;
  auto read = core::sqlite::for_each_row(*st, [&](const Statement& row) {
    first = false;
    auto root = row.text_view(0), from_root = row.text_view(1), base = row.text_view(2), ext = row.text_view(3);
    if (!root || !from_root || !base || !ext) return;
    std::string path(*root);
    // Leading separators are removed so that the folder joins as a relative path: "/2020/" becomes
    // "2020/".
    std::string_view rel = *from_root;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    while (!rel.empty() && rel.front() == '\\') rel.remove_prefix(1);
    // An empty rest means the photo lies directly in the root folder, so there is nothing to join.
    if (!rel.empty()) path = join(path, rel);
    // The catalogue stores name and extension apart, and the dot is added here: "IMG_1" and "CR2"
    // give "IMG_1.CR2".
    path = join(path, std::string(*base) + "." + std::string(*ext));
    if (path.empty()) return;
    keep_if_image(out, std::move(path));
  });
  if (!read) {
    if (auto e = fatal_error(*db, read.take_error())) return *e;
    if (first) return error("Query failed: " + read.error());
  }
  if (out.empty())
    return error("No photos found in Lightroom catalog. The catalog may be empty or use an unsupported format.");
  return out;
}

namespace {

// The order is the priority: the first name that exists wins. Two entries differ only in their
// capital letter, because a case-sensitive file system tells them apart.
constexpr std::array<const char*, 5> kLightroomCcNames = {
    "Lightroom Catalog.lrcat", "catalog.lrcat", "lightroom.db", "library.db", "Lightroom.db"};

std::optional<std::string> first_candidate_in(const std::string& folder) {
  for (const char* name : kLightroomCcNames) {
    std::string c = join(folder, name);
    if (core::paths::exists(c)) return c;
  }
  return std::nullopt;
}

// Tries the known names in the folder itself, then walks its entries once: a sub-folder is probed
// for the same names, another entry is taken by its extension. The search goes no deeper than one
// level. With several candidates among the entries, the order list_folder gives decides. A folder
// that cannot be listed counts as having no database.
std::optional<std::string> find_lightroom_cc_database(const std::string& folder) {
  if (auto c = first_candidate_in(folder)) return c;
  auto names = core::paths::list_folder(folder);
  if (!names) return std::nullopt;
  for (const auto& name : *names) {
    const std::string entry = join(folder, name);
    if (core::paths::is_directory(entry)) {
      if (auto c = first_candidate_in(entry)) return c;
      continue;
    }
    auto ext = core::paths::extension_of(name);
    if (ext && (*ext == "db" || *ext == "lrcat")) return entry;
  }
  return std::nullopt;
}

core::Result<PathList> lightroom_cc_search(const std::string& folder, const ReadLimits& limits) {
  auto database = find_lightroom_cc_database(folder);
  if (!database)
    return error("Lightroom CC database not found. Make sure Lightroom CC is installed and has synced photos locally.");
  auto ext = core::paths::extension_of(*database);
  // A .lrcat file has the Classic tables, so that reader takes over, error texts included. Any
  // other file is tried against the three layouts below.
  if (ext && *ext == "lrcat") return extract_lightroom_classic_paths(*database, limits);

  auto db = open_database_readonly(*database, limits);
  if (!db) return db.take_error();
  // One possible table layout. `column` repeats the column named in `sql` so that read_rows can
  // vet it; change the two together.
  struct Query {
    const char* table;
    const char* column;
    const char* sql;
  };
  for (const Query& q : {Query{"photos", "localPath", "SELECT localPath FROM photos WHERE localPath IS NOT NULL"},
                         Query{"assets", "path", "SELECT path FROM assets WHERE path IS NOT NULL"},
                         Query{"images", "filePath", "SELECT filePath FROM images WHERE filePath IS NOT NULL"}}) {
    PathList out;
    // The stored path is used as it is, with no library folder put in front.
    auto st = read_rows(*db, q.table, {q.column}, q.sql, [&](const Statement& row) {
      if (auto p = row.text_view(0)) keep_if_image(out, std::string(*p));
    });
    if (!st) return st.take_error();
    if (!out.empty()) return out;
  }
  return error("Unable to read Lightroom CC library. The local cache may not contain synced photos.");
}

core::Result<PathList> windows_photos_branch(const std::string& folder) {
  const char* kSeen = "Windows Photos only available on Windows";
  if (core::paths::exists(join(folder, "shared.sqlite"))) return error(kSeen);
  constexpr std::array<const char*, 4> kNames = {"MediaDb.v1.sqlite", "MediaDb.sqlite",
                                                 "MediaDb.v2.sqlite", "photolibrary.sqlite"};
  std::vector<std::string> searched;
  for (const char* name : kNames) {
    std::string c = join(folder, name);
    searched.push_back(core::lossy_utf8(c));
    if (core::paths::exists(c)) return error(kSeen);
  }
  // The empty name stands for the folder itself. Its files were entered by the loop above, so the
  // find below keeps them from being listed twice.
  for (const char* sub : {"LocalState", "LocalCache", "RoamingState", ""}) {
    const std::string base = *sub ? join(folder, sub) : folder;
    if (!core::paths::exists(base)) continue;
    for (const char* name : kNames) {
      std::string c = join(base, name);
      std::string text = core::lossy_utf8(c);
      if (std::find(searched.begin(), searched.end(), text) == searched.end())
        searched.push_back(text);
      if (core::paths::exists(c)) return error(kSeen);
    }
  }
  if (auto names = core::paths::list_folder(folder)) {
    for (const auto& name : *names) {
      auto ext = core::paths::extension_of(name);
      if (ext && *ext == "sqlite") return error(kSeen);
    }
  }
  // The first loop has entered four paths by now, so these three indexes are in range.
  return error("Windows Photos database not found. Searched: " + searched[0] + ", " + searched[1] +
               ", " + searched[2]);
}

}  // namespace

}  // namespace library::parsers
