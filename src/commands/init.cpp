/*
 * Runs the set-up of the image, EXIF and HEIC modules in a fixed order.
 */
#include "commands/register.h"
#include "engine/image/exif.h"
#include "engine/image/heic.h"
#include "engine/image/image.h"

namespace commands {

void initialize_libraries() {
  engine::image::initialize();
  engine::exif::initialize();
  engine::heic::initialize();
}

}  // namespace commands
