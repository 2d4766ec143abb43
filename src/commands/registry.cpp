/*
 * Builds a core::CommandTable on the first call by passing it through the register function of
 * each subsystem, and returns that same const table from then on.
 */
#include "commands/register.h"

namespace core {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    commands::register_frame_commands(t);
    commands::register_store_commands(t);
    commands::register_detection_commands(t);
    commands::register_scan_commands(t);
    commands::register_preview_commands(t);
    commands::register_fileops_commands(t);
    commands::register_shell_commands(t);
    return t;
  }();
  return table;
}

}  // namespace core
