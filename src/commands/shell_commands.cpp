#include "commands/register.h"

namespace commands {

void register_shell_commands(core::CommandTable&) {}

}  // namespace commands
