#include "commands/register.h"
#include "engine/exif.h"
#include "engine/heic.h"
#include "engine/image.h"

namespace commands {

void initialize_libraries() {
  engine::image::initialize();
  engine::exif::initialize();
  engine::heic::initialize();
}

}  // namespace commands
