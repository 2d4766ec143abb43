#include "commands/register.h"
#include "platform/update_check.h"

namespace commands {

namespace {

// Window commands need the window; under mq-cmd there is none, and after closing it is gone.
core::Handler window_command(bool (core::WindowControl::*action)()) {
  return [action](const core::CommandCall& call) -> core::Reply {
    if (!call.window || !(call.window->*action)()) return core::error("Window not found");
    return core::Json(nullptr);
  };
}

}  // namespace

void register_shell_commands(core::CommandTable& t) {
  t.set("window_minimize", window_command(&core::WindowControl::minimize));
  t.set("window_toggle_maximize", window_command(&core::WindowControl::toggle_maximize));
  t.set("window_close", window_command(&core::WindowControl::close));
  t.set("check_for_updates", [](const core::CommandCall&) -> core::Reply {
    return platform::update_check::check_for_updates(platform::update_check::build_settings());
  });
}

}  // namespace commands
