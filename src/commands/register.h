#pragma once
// Each subsystem installs its command bodies into the table; one function per subsystem.
#include "core/commands.h"

namespace commands {
void register_frame_commands(core::CommandTable& table);    // cancel_scan, reset_scan_cancel
void register_store_commands(core::CommandTable& table);    // selection, counts, results, history
void register_detection_commands(core::CommandTable& table);  // hashing, groups, selection rules
void register_scan_commands(core::CommandTable& table);     // folders, exclusions, libraries, empty folders
void register_preview_commands(core::CommandTable& table);  // thumbnails, large previews
void register_fileops_commands(core::CommandTable& table);  // delete, move, album, open, reveal
void register_shell_commands(core::CommandTable& table);    // window commands, update check
}  // namespace commands

namespace commands {
// One-time set-up of third-party libraries; call at the start of main, before any thread starts.
void initialize_libraries();
}  // namespace commands
