#include "commands/register.h"

namespace commands {

void register_scan_commands(core::CommandTable&) {}

}  // namespace commands
