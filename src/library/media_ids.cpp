/*
 * Turns file paths into identifiers by cutting the library's base folder off each path and
 * querying the catalogue with the remaining folder and file name. The connection is opened and its
 * tables are checked once, then reused for each file. A lookup that fails or finds no row falls
 * through to the next table and column pair, so a single miss is no error; only an empty result
 * is.
 */
#include "library/media_ids.h"

#include <algorithm>

#include "core/paths.h"
#include "core/utf8.h"
#include "library/catalog_db.h"

namespace library::parsers {

namespace {

constexpr std::string_view kPackageSuffix = ".photoslibrary";

// Path components with empty and "." components dropped.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // With "<=" a start equal to the size gives one last empty component, which is dropped; the next
  // start is past the end and stops the loop. "/a//b/./c" gives a, b, c. A ".." stays as it is.
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view c = p.substr(start, end - start);
    if (!c.empty() && c != ".") out.push_back(c);
    start = end + 1;
  }
  return out;
}

std::optional<std::string> lookup(const CatalogDb& db, const char* table, const char* column,
                                  bool uuid_form, const std::string& dir, const std::string& file) {
  // Table and column names cannot be bound as parameters, so they are joined in from the constants
  // in kLookups; the folder and file name, which come from outside, are bound.
  auto st = prepare(db, std::string("SELECT ") + column + " FROM " + table +
                            " WHERE ZDIRECTORY = ?1 AND ZFILENAME = ?2 AND ZTRASHEDSTATE = 0 AND ZKIND = 0 LIMIT 1");
  if (!st || !st->bind_values(dir, file)) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->text_view(0);
  if (!v) return std::nullopt;
  std::string id(*v);
  if (uuid_form) {
    while (!id.empty() && id.back() == '/') id.pop_back();
    // Trailing slashes went first so that exactly one separates the parts: "AB12/" becomes
    // "AB12/L0/001".
    id += "/L0/001";
  }
  return id;
}

}  // namespace

std::optional<std::string> resolve_photos_library_path(std::string_view path) {
  std::string copy(path);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  auto i = copy.find(kPackageSuffix);
  if (i == std::string::npos) return std::nullopt;
  return std::string(path.substr(0, i + kPackageSuffix.size()));
}

core::Result<std::vector<std::string>> get_photos_media_ids(const std::string& library,
                                                            const std::vector<std::string>& files) {
  const std::string database = core::paths::join(core::paths::join(library, "database"), "Photos.sqlite");
  if (!core::paths::exists(database)) return core::error("Photos database not found.");
  auto db = open_database_readonly(database);
  if (!db) return db.take_error();

  const std::string originals = core::paths::join(library, "originals");
  const std::string base = core::paths::exists(originals) ? originals : core::paths::join(library, "Masters");
  const auto base_parts = components(base);

  struct Lookup {
    const char* table;
    const char* column;
    bool uuid_form;
  };
  // The order is the priority: the first pair that yields an identifier wins.
  constexpr Lookup kLookups[] = {{"ZASSET", "ZLOCALIDENTIFIER", false},
                                 {"ZASSET", "ZUUID", true},
                                 {"ZGENERICASSET", "ZLOCALIDENTIFIER", false},
                                 {"ZGENERICASSET", "ZUUID", true}};

  // A view or a computed column could make every lookup run without end; such a table is not read.
  bool readable[std::size(kLookups)];
  for (std::size_t i = 0; i < std::size(kLookups); ++i) {
    auto kind = table_kind(*db, kLookups[i].table,
                           {kLookups[i].column, "ZDIRECTORY", "ZFILENAME", "ZTRASHEDSTATE", "ZKIND"});
    // A missing table still counts as readable: its query then fails to prepare and the lookup
    // moves on.
    readable[i] = kind && *kind != TableKind::Other;
  }

  std::vector<std::string> ids;
  for (const auto& file : files) {
    auto parts = components(file);
    // Absolute and relative paths never lie under one another.
    if (file.empty() || base.empty() || (file.front() == '/') != (base.front() == '/')) continue;
    // The size test comes first, so that std::equal cannot run past the shorter path and a file
    // name is left after the base. Whole components are compared, so "/L/originals2/x.jpg" is not
    // under "/L/originals".
    if (parts.size() <= base_parts.size() ||
        !std::equal(base_parts.begin(), base_parts.end(), parts.begin()))
      continue;
    std::string dir;
    // Stops before the last component, the file name: base "/L/originals" and file
    // "/L/originals/A/x.jpg" give folder "A" and name "x.jpg".
    for (std::size_t i = base_parts.size(); i + 1 < parts.size(); ++i) {
      if (!dir.empty()) dir += '/';
      dir += parts[i];
    }
    dir = core::lossy_utf8(dir);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    std::string name(parts.back());
    if (!core::is_valid_utf8(name)) name.clear();

    for (std::size_t i = 0; i < std::size(kLookups); ++i) {
      const auto& l = kLookups[i];
      if (!readable[i]) continue;
      if (auto id = lookup(*db, l.table, l.column, l.uuid_form, dir, name)) {
        ids.push_back(std::move(*id));
        break;
      }
    }
  }
  // Skipped files leave no gap, so positions in the result need not match those in the input.
  if (ids.empty())
    return core::error(
        "No photos could be matched to the Photos library. The files may be outside this library "
        "or the library format may differ.");
  return ids;
}

}  // namespace library::parsers
