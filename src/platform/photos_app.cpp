/*
 * Answers each request with the same error, ignoring the script.
 */
#include "platform/photos_app.h"

namespace platform {

core::Status run_photos_script(const std::string&) { return core::error(kPhotosUnavailableText); }

}  // namespace platform
