/*
 * Parses outside text in two passes: nested_deeper_than counts brackets without building anything,
 * then the parser runs with a callback that notes repeated keys. A duplicate is reported after the
 * parse has finished, so a syntax error takes precedence over it.
 */
#include "core/json.h"

#include <set>
#include <string>
#include <vector>

namespace core {

// Exact for valid JSON; any text it misjudges is one the parser refuses anyway.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in `\"` does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, `[[[` returns true at the third bracket.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<Json> parse_json(std::string_view text) {
  if (nested_deeper_than(text, kMaxJsonDepth)) return error(kTooDeepText);
  std::vector<std::set<std::string>> open_objects;  // the keys seen so far in each open object
  std::string duplicate;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == Json::parse_event_t::key && duplicate.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(key).second) duplicate = key;
    }
    // False would make the parser discard the value.
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    if (!duplicate.empty()) return error("duplicate field `" + duplicate + "`");
    return value;
  } catch (const Json::exception& e) {
    return error(e.what());
  }
}

}  // namespace core
