#include "commands/register.h"
#include "core/cancel.h"

namespace commands {

void register_frame_commands(core::CommandTable& t) {
  t.set("cancel_scan", [](const core::CommandCall&) -> core::Reply {
    core::set_scan_cancelled(true);
    return core::Json(nullptr);
  });
  t.set("reset_scan_cancel", [](const core::CommandCall&) -> core::Reply {
    core::set_scan_cancelled(false);
    return core::Json(nullptr);
  });
}

}  // namespace commands
