#pragma once
// The native file and folder chooser offered to the page.
#include <gtk/gtk.h>

#include <functional>

#include "core/json.h"

namespace shell {

// Shows the chooser for `options` ({directory, multiple, title, filters: [{name, extensions}]}) over
// `parent` and calls `done` on the main thread with null (cancelled), a path, or a list of paths
// when `multiple` is true. Paths that JSON cannot carry (not UTF-8) are left out.
void open_chooser(GtkWindow* parent, const core::Json& options, std::function<void(core::Json)> done);

}  // namespace shell
