// Command text as mq-cmd --stdin and the window's command channel read it: one JSON request
// {"cmd":NAME,"args":{...}} parsed, its arguments copied out, and each argument decoded as every
// kind of value the commands take. Replies and errors are written out as JSON, as they travel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/json_text.h"
#include "engine/store/records.h"
#include "library/types.h"

namespace {

template <class T>
inline constexpr bool kIsRecordList = std::is_same_v<T, std::vector<engine::ImageMetadata>> ||
                                      std::is_same_v<T, std::vector<engine::DuplicateGroup>>;

// Decodes one argument; the error text, or the records read, are turned back into JSON.
template <class T>
void decode_as(const core::Json& args, std::string_view key) {
  auto r = core::ArgDecoder<T>::decode("fuzz_command", args, key);
  if (!r) {
    (void)core::Json(r.error()).dump();
    return;
  }
  if constexpr (kIsRecordList<T>) {
    for (const auto& item : *r) (void)engine::to_json(item);
  }
}

void decode_every_way(const core::Json& args, std::string_view key) {
  decode_as<std::string>(args, key);
  decode_as<bool>(args, key);
  decode_as<std::uint32_t>(args, key);
  decode_as<std::uint64_t>(args, key);
  decode_as<std::int64_t>(args, key);
  decode_as<std::optional<std::uint32_t>>(args, key);
  decode_as<std::optional<std::uint64_t>>(args, key);
  decode_as<std::optional<std::string>>(args, key);
  decode_as<std::vector<std::string>>(args, key);
  decode_as<library::types::LibraryType>(args, key);
  decode_as<engine::ImageMetadata>(args, key);
  decode_as<std::vector<engine::ImageMetadata>>(args, key);
  decode_as<std::vector<engine::DuplicateGroup>>(args, key);
}

// The fast writer must give the library's own text, byte for byte.
std::string dump(const core::Json& v) {
  std::string text = v.dump(-1, ' ', false, core::Json::error_handler_t::replace);
  if (core::json_text(v) != text) __builtin_trap();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)dump(core::Json(std::string(text)));  // any bytes as one text, invalid UTF-8 included
  auto parsed = core::parse_json(text);
  if (!parsed) {
    (void)dump(core::Json("invalid request: " + parsed.error()));
    return 0;
  }
  const core::Json& req = *parsed;
  if (!req.is_object()) return 0;
  const core::Json id = req.contains("id") ? req["id"] : core::Json();
  const core::Json args = req.contains("args") ? req["args"] : core::Json::object();
  if (args.is_object()) {
    for (const auto& item : args.items()) decode_every_way(args, item.key());
    decode_every_way(args, "missing");
  }
  core::Json reply;
  reply["id"] = id;
  reply["ok"] = args;
  (void)dump(reply);
  return 0;
}
