#include "commands/register.h"

namespace commands {

void register_store_commands(core::CommandTable&) {}

}  // namespace commands
