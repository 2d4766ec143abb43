#include "commands/register.h"
#include "commands/reply.h"
#include "platform/update_check.h"

namespace commands {

namespace {

// Window commands need the window; under mq-cmd there is none, and after closing it is gone.
core::Handler window_command(bool (core::WindowControl::*action)()) {
  return [action](const CommandCall& call) {
    const bool done = call.window && (call.window->*action)();
    return answer_null(done ? core::Status() : core::error(core::ErrorKind::NotFound, "Window not found"));
  };
}

}  // namespace

void register_shell_commands(core::CommandTable& t) {
  t.set("window_minimize", window_command(&core::WindowControl::minimize));
  t.set("window_toggle_maximize", window_command(&core::WindowControl::toggle_maximize));
  t.set("window_close", window_command(&core::WindowControl::close));
  t.set("check_for_updates", [](const CommandCall&) -> Reply {
    return platform::update_check::check_for_updates(platform::update_check::build_settings());
  });
}

}  // namespace commands
