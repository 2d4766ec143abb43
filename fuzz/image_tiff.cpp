// The TIFF decoder.
#include "image_target.h"

MQ_IMAGE_FUZZ_TARGET("tif")
