/*
 * Builds the command table the page's calls run on, and runs single commands against it. The list
 * of names with their run modes comes first; the register functions then replace the placeholder
 * handlers with real bodies. A name therefore has to be in the list before its body can be
 * installed, and a listed name without a body answers that it is not available. The finished table
 * is const and shared by all callers.
 */
#include "commands/table.h"

#include "commands/register.h"

namespace commands {

namespace {

struct Name {
  const char* name;
  // Read by core::dispatch to choose the thread; core::run_command ignores it.
  core::RunMode mode;
};

// Every command the page can call. Only the Inline ones are answered on the delivering thread.
constexpr Name kCommands[] = {
    {"scan_folders", core::RunMode::Task},
    {"scan_catalog", core::RunMode::Task},
    {"compute_hashes", core::RunMode::Task},
    {"get_exact_duplicates", core::RunMode::Task},
    {"get_similar_photos", core::RunMode::Task},
    {"apply_selection_rule", core::RunMode::Task},
    {"get_scanned_threshold", core::RunMode::Task},
    {"get_selected_count", core::RunMode::Task},
    {"clear_selections_in_db", core::RunMode::Task},
    {"toggle_selection", core::RunMode::Task},
    {"toggle_selection_batch", core::RunMode::Task},
    {"get_photo_count", core::RunMode::Task},
    {"get_photo_debug_info", core::RunMode::Task},
    {"has_scan_results", core::RunMode::Task},
    {"get_scan_metadata", core::RunMode::Task},
    {"clear_database", core::RunMode::Task},
    {"get_action_history", core::RunMode::Task},
    {"delete_action_history_item", core::RunMode::Task},
    {"clear_action_history", core::RunMode::Task},
    {"delete_files", core::RunMode::Task},
    {"move_files", core::RunMode::Task},
    {"add_photos_to_duplicates_album", core::RunMode::Task},
    {"get_thumbnail", core::RunMode::Task},
    {"get_thumbnails_batch", core::RunMode::Task},
    {"get_full_image", core::RunMode::Task},
    {"open_file", core::RunMode::Task},
    {"reveal_in_explorer", core::RunMode::Task},
    {"get_excluded_paths", core::RunMode::Task},
    {"set_excluded_paths", core::RunMode::Task},
    {"get_default_exclusions", core::RunMode::Inline},
    {"scan_empty_folders", core::RunMode::Task},
    {"delete_empty_folders", core::RunMode::Task},
    {"detect_libraries_command", core::RunMode::Task},
    {"extract_library_paths_command", core::RunMode::Task},
    {"check_for_updates", core::RunMode::Task},
    {"window_minimize", core::RunMode::Task},
    {"window_toggle_maximize", core::RunMode::Task},
    {"window_close", core::RunMode::Task},
    {"cancel_scan", core::RunMode::Inline},
    {"reset_scan_cancel", core::RunMode::Inline},
};

}  // namespace

// The static is initialised once even when threads race to the first call, and later calls return
// the same table.
const core::CommandTable& table() {
  static const core::CommandTable table = [] {
    core::CommandTable t;
    // Must come before the register functions: set() on an undeclared name returns false and
    // installs nothing, and they do not look at that result. A new command thus needs both an
    // entry in kCommands and a set() call under exactly the same name.
    for (const auto& c : kCommands) t.declare(c.name, c.mode);
    register_frame_commands(t);
    register_store_commands(t);
    register_detection_commands(t);
    register_scan_commands(t);
    register_preview_commands(t);
    register_fileops_commands(t);
    register_shell_commands(t);
    return t;
  }();
  return table;
}

// Runs the command on the calling thread and returns its reply, even for names marked Task.
core::Reply run(std::string_view name, const core::Json& args, core::EventSink& events,
                core::WindowControl* window) {
  return core::run_command(table(), name, args, events, window);
}

}  // namespace commands
