#include "core/commands.h"

#include <memory>
#include <optional>

#include "core/pools.h"

namespace core {

namespace {

struct Name {
  const char* name;
  RunMode mode;
};

// Every command the page can call. Only these three are answered on the delivering thread.
constexpr Name kCommands[] = {
    {"scan_folders", RunMode::Task},
    {"scan_catalog", RunMode::Task},
    {"compute_hashes", RunMode::Task},
    {"get_exact_duplicates", RunMode::Task},
    {"get_similar_photos", RunMode::Task},
    {"apply_selection_rule", RunMode::Task},
    {"get_scanned_threshold", RunMode::Task},
    {"get_selected_count", RunMode::Task},
    {"clear_selections_in_db", RunMode::Task},
    {"toggle_selection", RunMode::Task},
    {"toggle_selection_batch", RunMode::Task},
    {"get_photo_count", RunMode::Task},
    {"get_photo_debug_info", RunMode::Task},
    {"has_scan_results", RunMode::Task},
    {"get_scan_metadata", RunMode::Task},
    {"clear_database", RunMode::Task},
    {"get_action_history", RunMode::Task},
    {"delete_action_history_item", RunMode::Task},
    {"clear_action_history", RunMode::Task},
    {"delete_files", RunMode::Task},
    {"move_files", RunMode::Task},
    {"add_photos_to_duplicates_album", RunMode::Task},
    {"get_thumbnail", RunMode::Task},
    {"get_thumbnails_batch", RunMode::Task},
    {"get_full_image", RunMode::Task},
    {"open_file", RunMode::Task},
    {"reveal_in_explorer", RunMode::Task},
    {"get_excluded_paths", RunMode::Task},
    {"set_excluded_paths", RunMode::Task},
    {"get_default_exclusions", RunMode::Inline},
    {"scan_empty_folders", RunMode::Task},
    {"delete_empty_folders", RunMode::Task},
    {"detect_libraries_command", RunMode::Task},
    {"extract_library_paths_command", RunMode::Task},
    {"check_for_updates", RunMode::Task},
    {"window_minimize", RunMode::Task},
    {"window_toggle_maximize", RunMode::Task},
    {"window_close", RunMode::Task},
    {"cancel_scan", RunMode::Inline},
    {"reset_scan_cancel", RunMode::Inline},
};

}  // namespace

CommandTable::CommandTable() {
  for (const auto& c : kCommands) {
    std::string name = c.name;
    entries_.emplace(name, Entry{c.mode, [name](const CommandCall&) -> Reply {
                                   return error("Command " + name + " is not available in this build yet");
                                 }});
  }
}

bool CommandTable::set(std::string_view name, Handler handler) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  it->second.handler = std::move(handler);
  return true;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& c : kCommands) out.emplace_back(c.name);
  return out;
}

namespace {
// A body's escaping exception becomes its error text instead of ending the process.
Reply invoke(const CommandTable::Entry& entry, const CommandCall& call) {
  try {
    return entry.handler(call);
  } catch (const std::exception& e) {
    return error(std::string("Command ") + std::string(call.name) + " failed: " + e.what());
  }
}

// Arguments come as one object, or null for none. Any other value is refused for every command,
// also for those that read no argument.
std::optional<Error> refuse_non_object_args(std::string_view name, const Json& args) {
  if (args.is_object() || args.is_null()) return std::nullopt;
  return error("invalid args for command `" + std::string(name) + "`: " + invalid_type(args, "a map").text);
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Reply run_command(std::string_view name, const Json& args, EventSink& events, WindowControl* window) {
  const auto* entry = command_table().find(name);
  if (!entry) return error(command_not_found_text(name));
  if (auto refused = refuse_non_object_args(name, args)) return *refused;
  CommandCall call{name, args, events, window};
  return invoke(*entry, call);
}

bool dispatch(std::string_view name, Json args, EventSink& events, WindowControl* window,
              Responder respond) {
  const auto* entry = command_table().find(name);
  if (!entry) return false;
  if (auto refused = refuse_non_object_args(name, args)) {
    respond(*refused);
    return true;
  }
  if (entry->mode == RunMode::Inline) {
    CommandCall call{name, args, events, window};
    respond(invoke(*entry, call));
    return true;
  }
  auto shared_args = std::make_shared<Json>(std::move(args));
  command_executor().post([entry, name = std::string(name), shared_args, &events, window,
                           respond = std::move(respond)] {
    CommandCall call{name, *shared_args, events, window};
    respond(invoke(*entry, call));
  });
  return true;
}

}  // namespace core
