/*
 * Fills the window host's configuration from constants; the window settings keep the defaults of
 * their struct.
 */
#include "shell/app_context.h"

#include "core/data_folder.h"
#include "shell/web_request.h"

namespace shell {

ApplicationContext build_application_context() {
  ApplicationContext ctx;
  ctx.product_name = "MarlowQuint";
  ctx.version = "1.0.0";
  ctx.identifier = core::kAppIdentifier;
  ctx.start_url = std::string(web::kOrigin) + "/index.html";
  return ctx;
}

}  // namespace shell
