// The window application. Reads no arguments; test builds accept --automation for WebDriver.
#include <cstring>

#include "commands/register.h"
#include "shell/host.h"

int main(int argc, char** argv) {
  commands::initialize_libraries();
  bool automation = false;
#ifdef MQ_TEST_BUILD
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
#endif
  return shell::run(argc, argv, automation);
}
