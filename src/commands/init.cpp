#include "commands/register.h"

namespace commands {

void initialize_libraries() {}

}  // namespace commands
