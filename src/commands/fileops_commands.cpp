#include "commands/register.h"

namespace commands {

void register_fileops_commands(core::CommandTable&) {}

}  // namespace commands
