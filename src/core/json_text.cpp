/*
 * Writes JSON values as compact text by appending to one string, recursing through objects and
 * arrays. Keys and strings go through append_json_string, which has three routes: a straight copy
 * for plain ASCII, append_escaped for other valid UTF-8, and the library's dump for invalid bytes.
 * Text that is already JSON travels as a binary value with a subtype mark: written_json makes it,
 * append_json_text copies its bytes unchanged, and read_written_json parses it back into an
 * ordinary value.
 */
#include "core/json_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace core {

namespace {

// The bytes a JSON text must escape; anything else below 0x80 is copied as it is.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Here run is the start of the bytes not yet written. For `ab"c` the quote at index 2 flushes
// `ab`, adds `\"` and moves run to 3; the append after the loop then writes `c`.
void append_escaped(std::string_view text, std::string& out) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(code, sizeof code);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// The length of the leading run of `text` that is copied as it is: ASCII that needs no escape.
// Eight bytes at a time; most texts (paths, names) are one such run.
std::size_t plain_run(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  // Nonzero exactly when some byte of v is 0: subtracting 1 from a zero byte sets its high bit,
  // and `& ~v` discards bytes whose high bit was set before.
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    // memcpy reads the word at an address that may not be aligned for a std::uint64_t.
    std::memcpy(&w, text.data() + i, 8);
    // A byte >= 0x80, < 0x20, '"' or '\\' stops the run.
    if ((w | ((w - 0x2020202020202020u) & ~w)) & kHighs) break;
    // XOR with eight copies of a character turns each matching byte into 0, which has_zero then
    // finds.
    if (has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'))) break;
  }
  // Handles the tail of fewer than eight bytes, or finds the exact stopping byte within the word
  // that ended the loop above.
  while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i])) &&
         static_cast<unsigned char>(text[i]) < 0x80)
    ++i;
  return i;
}

// Marks a binary value that holds written JSON text.
constexpr std::uint64_t kWrittenJson = 0x4a534f4e;  // "JSON"

template <class N>
void append_number(N n, std::string& out) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars
  // cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  if (plain_run(text) == text.size()) {
    out += '"';
    out.append(text);
    out += '"';
    return;
  }
  bool ascii = true;
  // ASCII is valid UTF-8 by definition, so the validity check is spent on texts with higher bytes.
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  // Invalid UTF-8 takes the library's own replacement rules.
  if (!ascii && !is_valid_utf8(text)) {
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  append_escaped(text, out);
}

Json written_json(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The bytes are copied into the value, so text need not outlive it.
  return Json::binary(Json::binary_t::container_type(bytes, bytes + text.size()), kWrittenJson);
}

bool is_written_json(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kWrittenJson;
}

Result<Json> read_written_json(Json value) {
  if (!is_written_json(value)) return value;
  const auto& bytes = value.get_binary();
  // Using parse_json means the depth limit and the duplicate key check apply to written text as
  // well.
  return parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void append_json_text(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_string(key, out);
        out += ':';
        append_json_text(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_text(item, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: append_json_string(value.get_ref<const Json::string_t&>(), out); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: append_number(value.get<std::int64_t>(), out); return;
    case Json::value_t::number_unsigned: append_number(value.get<std::uint64_t>(), out); return;
    case Json::value_t::binary:
      // Must be tested before the fallthrough, since the library would print the bytes as a binary
      // object and not as the JSON they hold.
      if (is_written_json(value)) {
        const auto& bytes = value.get_binary();
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
      }
      [[fallthrough]];
    default:  // floating point, other binary, discarded: the library's own forms
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

std::string json_text(const Json& value) {
  std::string out;
  append_json_text(value, out);
  return out;
}

}  // namespace core
