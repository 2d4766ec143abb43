#include "commands/register.h"

namespace commands {

void register_preview_commands(core::CommandTable&) {}

}  // namespace commands
