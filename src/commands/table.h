#pragma once
// The application's command table, every body installed, and the calls that run a command on it.
#include <string_view>

#include "core/commands.h"

namespace commands {

// Every command the page can call, with its body; built on first use.
const core::CommandTable& table();

// core::run_command on table().
core::Reply run(std::string_view name, const core::Json& args, core::EventSink& events,
                core::WindowControl* window = nullptr);

}  // namespace commands
