/*
 * Raises and lowers the process-wide flag that scans and hashing receive as their cancel token;
 * both commands read no arguments and answer null.
 */
#include "commands/register.h"
#include "commands/reply.h"
#include "core/cancel.h"

namespace commands {

void register_frame_commands(core::CommandTable& t) {
  t.set("cancel_scan", [](const CommandCall&) {
    core::set_scan_cancelled(true);
    return answer_null(core::Status::success());
  });
  t.set("reset_scan_cancel", [](const CommandCall&) {
    core::set_scan_cancelled(false);
    return answer_null(core::Status::success());
  });
}

}  // namespace commands
