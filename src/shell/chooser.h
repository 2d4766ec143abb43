#pragma once
// The native file and folder chooser offered to the page.
#include <gtk/gtk.h>

#include <functional>

#include "core/json.h"

namespace shell {

// Shows the chooser for `options` ({directory, multiple, title, filters: [{name, extensions}]}) over
// `parent` and calls `done` on the main thread with null (cancelled), a path, or a list of paths
// when `multiple` is true. Paths that JSON cannot carry (not UTF-8) are left out.
// Test builds: when MQ_TEST_CHOOSER names a file, no chooser is shown; the file's JSON (null, a path
// or a list of paths), read afresh at each call, is the answer, so end-to-end tests can drive every
// Browse button. A file that cannot be read, or holds anything else, counts as a cancel and is
// reported on the standard error stream.
void open_chooser(GtkWindow* parent, const core::Json& options, std::function<void(core::Json)> done);

}  // namespace shell
