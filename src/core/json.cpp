#include "core/json.h"

#include <set>
#include <string>
#include <vector>

namespace core {

Result<Json> parse_json(std::string_view text) {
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
