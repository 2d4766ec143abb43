/*
 * Turns the store's records into JSON for the page and reads photos and duplicate groups back from
 * JSON. Groups can be written in two ways, as a core::Json tree or directly as text, and the two
 * must agree on keys, their order and the form of each value. Both refuse a photo path that is not
 * valid UTF-8, and one such path fails the whole reply. Reading binds a table of fields to a local
 * record and lets the shape of the input choose between object and array form; the table's order
 * is also the order of the array form.
 */
#include "engine/store/records.h"

#include <charconv>
#include <functional>
#include <utility>

#include "core/json_text.h"
#include "core/paths.h"
#include "core/utf8.h"

namespace engine {

namespace {

// A missing value is written as null, so the key is still present in the reply.
core::Json optional_number(const std::optional<std::uint64_t>& v) {
  return v ? core::Json(*v) : core::Json(nullptr);
}
core::Json optional_text(const std::optional<std::string>& v) {
  return v ? core::Json(*v) : core::Json(nullptr);
}

// Shared by the tree and the text writer, so both report the same failure.
constexpr const char* kInvalidPath = "path contains invalid UTF-8 characters";

// Builds the photo object straight into its member list, in the reply's key order, taking the
// record's texts (a group reply can hold tens of thousands of photos).
core::Result<core::Json> photo_json(ImageMetadata m) {
  if (!core::is_valid_utf8(m.path)) return core::error(kInvalidPath);
  core::Json j = core::Json::object();
  // Appending to the member list skips the search for an existing key that operator[] would make.
  // Each key must therefore be added exactly once here.
  auto& members = j.get_ref<core::Json::object_t&>();
  members.reserve(8);
  members.emplace_back("path", std::move(m.path));
  members.emplace_back("name", std::move(m.name));
  members.emplace_back("size", m.size);
  members.emplace_back("date_taken", optional_number(m.date_taken));
  members.emplace_back("date_created", optional_number(m.date_created));
  members.emplace_back("width", m.width);
  members.emplace_back("height", m.height);
  members.emplace_back("selected", m.selected);
  return j;
}

// Takes the group by value so that the texts of its photos can be moved into the tree. The first
// photo that fails ends the group, and its error is returned in place of a partial list.
core::Result<core::Json> group_json(DuplicateGroup g) {
  core::Json photos = core::Json::array();
  auto& list = photos.get_ref<core::Json::array_t&>();
  list.reserve(g.photos.size());
  for (auto& p : g.photos) {
    auto j = photo_json(std::move(p));
    if (!j) return j;
    list.push_back(std::move(*j));
  }
  core::Json j = core::Json::object();
  auto& members = j.get_ref<core::Json::object_t&>();
  members.reserve(2);
  members.emplace_back("hash_key", std::move(g.hash_key));
  members.emplace_back("photos", std::move(photos));
  return j;
}

template <class N>
void append_number(N n, std::string& out) {
  // The longest 64-bit values, such as 18446744073709551615, take 20 characters, so 24 bytes are
  // enough and the error code needs no check. to_chars also ignores the locale, which keeps digit
  // grouping out of the JSON.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Has to match optional_number, which gives null for a missing value.
void append_optional(const std::optional<std::uint64_t>& v, std::string& out) {
  if (v) append_number(*v, out);
  else out += "null";
}

// photo_json's members, written in the same order and forms.
void append_photo(const ImageMetadata& m, std::string& out) {
  // Each later fragment brings its own leading comma, so the pieces join without separator logic.
  // A key added or moved here needs the same change in photo_json.
  out += R"({"path":)";
  core::append_json_string(m.path, out);
  out += R"(,"name":)";
  core::append_json_string(m.name, out);
  out += R"(,"size":)";
  append_number(m.size, out);
  out += R"(,"date_taken":)";
  append_optional(m.date_taken, out);
  out += R"(,"date_created":)";
  append_optional(m.date_created, out);
  out += R"(,"width":)";
  append_number(m.width, out);
  out += R"(,"height":)";
  append_number(m.height, out);
  // The closing brace of the photo object is part of both fragments.
  out += m.selected ? R"(,"selected":true})" : R"(,"selected":false})";
}

// The bytes the photo members take beyond their two texts, rounded up.
constexpr std::size_t kPhotoFrame = 160;

}  // namespace

// The record is copied here, because photo_json moves the texts out of its argument.
core::Result<core::Json> to_json(const ImageMetadata& m) { return photo_json(m); }
core::Result<core::Json> to_json(const DuplicateGroup& g) { return group_json(g); }
core::Result<core::Json> to_json(const std::vector<DuplicateGroup>& groups) {
  core::Json out = core::Json::array();
  auto& list = out.get_ref<core::Json::array_t&>();
  list.reserve(groups.size());
  for (const DuplicateGroup& g : groups) {
    auto j = group_json(g);
    if (!j) return j;
    list.push_back(std::move(*j));
  }
  return out;
}

// Works in two passes: the first checks every path and adds up the expected size, the second
// writes. A bad path is thus found before any text is built, and append_photo has no failure to
// report.
core::Result<std::string> to_json_text(const std::vector<DuplicateGroup>& groups) {
  std::size_t size = 2;
  for (const DuplicateGroup& g : groups) {
    size += 32 + g.hash_key.size();
    for (const ImageMetadata& p : g.photos) {
      if (!core::is_valid_utf8(p.path)) return core::error(kInvalidPath);
      // Only an estimate for the reservation; escaped characters can make the text longer, and the
      // string then grows. One group with a 10-byte key and one photo with a 30-byte path and a
      // 10-byte name gives 2 + 42 + 200 = 244.
      size += kPhotoFrame + p.path.size() + p.name.size();
    }
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (const DuplicateGroup& g : groups) {
    // More than the opening bracket in the output means a group was already written, so a comma is
    // due.
    if (out.size() > 1) out += ',';
    out += R"({"hash_key":)";
    core::append_json_string(g.hash_key, out);
    out += R"(,"photos":[)";
    for (std::size_t i = 0; i < g.photos.size(); ++i) {
      if (i > 0) out += ',';
      append_photo(g.photos[i], out);
    }
    out += "]}";
  }
  out += ']';
  return out;
}

// Extends the photo's own object, so the three fingerprints stand beside path and name instead of
// in a nested object.
core::Result<core::Json> to_json(const PhotoDebugInfo& d) {
  auto j = to_json(d.photo);
  if (!j) return j;
  (*j)["file_hash"] = optional_text(d.file_hash);
  (*j)["ahash_hex"] = optional_text(d.ahash_hex);
  (*j)["histogram"] = optional_text(d.histogram);
  return j;
}

// A braced list of pairs that each start with a string becomes a JSON object, not an array.
core::Json to_json(const ScanMetadata& s) {
  return core::Json{{"scan_date", s.scan_date}, {"scan_type", s.scan_type}, {"scan_mode", s.scan_mode}};
}

core::Json to_json(const ActionHistoryEntry& e) {
  core::Json j = core::Json::object();
  j["id"] = e.id;
  j["action_type"] = e.action_type;
  j["file_count"] = e.file_count;
  j["success_count"] = e.success_count;
  j["failed_count"] = e.failed_count;
  j["destination"] = optional_text(e.destination);
  j["timestamp"] = e.timestamp;
  j["scan_type"] = optional_text(e.scan_type);
  j["scan_mode"] = optional_text(e.scan_mode);
  return j;
}

}  // namespace engine

namespace core {

namespace {

Error missing_field(std::string_view field) { return error("missing field `" + std::string(field) + "`"); }

// Seven values for a photo give "invalid length 7, expected struct ImageMetadata with 8 elements".
Error invalid_length(std::size_t got, std::string_view record, std::size_t needed) {
  return error("invalid length " + std::to_string(got) + ", expected struct " + std::string(record) +
               " with " + std::to_string(needed) + " elements");
}

// The target is assigned only after the value was read successfully; on failure it keeps what it
// held.
template <class T>
Status read_field(const Json& v, T& out) {
  auto r = ValueReader<T>::read(v);
  if (!r) return r.take_error();
  out = std::move(*r);
  return {};
}

// Chosen over the general template for optional fields. Null clears the field, and any other value
// must still be readable as T.
template <class T>
Status read_field(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = ValueReader<T>::read(v);
  if (!r) return r.take_error();
  out = std::move(*r);
  return {};
}

// Reads the named fields of an object: required ones must be present; others default.
struct Field {
  const char* key;
  // Counts for the object form only; the array form needs a value in every position, with null
  // allowed for an optional field.
  bool required;
  // The readers below capture a local record by reference, so a table must not outlive the record
  // it fills.
  std::function<Status(const Json&)> read;
};

// Walks the table, not the input, so the first problem in table order is the one reported. An
// absent optional field keeps the record's initial value.
Status read_object(const Json& v, const std::vector<Field>& fields) {
  for (const auto& f : fields) {
    auto it = v.find(f.key);
    if (it == v.end()) {
      if (f.required) return missing_field(f.key);
      continue;
    }
    if (auto s = f.read(*it); !s) return s;
  }
  return {};
}

Status read_array(const Json& v, std::string_view record, const std::vector<Field>& fields) {
  // Checked before the loop, so that v[i] is in range for every field.
  if (v.size() != fields.size()) return invalid_length(v.size(), record, fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (auto s = fields[i].read(v[i]); !s) return s;
  return {};
}

// A record arrives as an object of named fields or as an array of all fields in order.
Status read_record(const Json& v, std::string_view record, const std::vector<Field>& fields) {
  if (v.is_object()) return read_object(v, fields);
  if (v.is_array()) return read_array(v, record, fields);
  return invalid_type(v, "struct " + std::string(record));
}

}  // namespace

// Position matters as well as name: index 0 is the path and index 7 the selected flag, so
// reordering this table changes what an array input means.
Result<engine::ImageMetadata> ValueReader<engine::ImageMetadata>::read(const Json& v) {
  engine::ImageMetadata m;
  const std::vector<Field> fields = {
      {"path", true, [&](const Json& j) { return read_field(j, m.path); }},
      {"name", true, [&](const Json& j) { return read_field(j, m.name); }},
      {"size", true, [&](const Json& j) { return read_field(j, m.size); }},
      {"date_taken", false, [&](const Json& j) { return read_field(j, m.date_taken); }},
      {"date_created", false, [&](const Json& j) { return read_field(j, m.date_created); }},
      {"width", true, [&](const Json& j) { return read_field(j, m.width); }},
      {"height", true, [&](const Json& j) { return read_field(j, m.height); }},
      {"selected", true, [&](const Json& j) { return read_field(j, m.selected); }},
  };
  // On an error the partly filled record is dropped and only the error is returned.
  if (auto s = read_record(v, "ImageMetadata", fields); !s) return s.take_error();
  return m;
}

Result<engine::DuplicateGroup> ValueReader<engine::DuplicateGroup>::read(const Json& v) {
  engine::DuplicateGroup g;
  const std::vector<Field> fields = {
      {"hash_key", true, [&](const Json& j) { return read_field(j, g.hash_key); }},
      {"photos", true, [&](const Json& j) { return read_field(j, g.photos); }},
  };
  if (auto s = read_record(v, "DuplicateGroup", fields); !s) return s.take_error();
  return g;
}

}  // namespace core
