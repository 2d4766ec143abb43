#include "commands/register.h"

namespace commands {

void register_detection_commands(core::CommandTable&) {}

}  // namespace commands
