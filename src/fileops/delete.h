#pragma once
// delete_files: marked photos moved to the Trash or removed for good, with progress events, the
// removal of their records and an action-history entry.
#include <string>
#include <vector>

#include "core/events.h"
#include "core/result.h"
#include "engine/store/database.h"
#include "fileops/file_op.h"

namespace fileops {

// Trashes (or, when `permanent`, removes) each path; `db` is the store whose records follow. A path that no longer exists only loses its
// record; any other failure is one error line and the file and its record stay. A path whose file
// is also named by a record of its groups that the call keeps is held back the same way (see
// SameFileGuard). Answers null, or "Some files failed:" followed by the lines, after the records
// and history are updated. Once `gate` refuses (the application is closing), no further file
// starts, and the records and history follow the files handled so far. A call that begins while
// the application is already closing touches nothing and answers "CANCELLED".
core::Status delete_files(const std::vector<std::string>& paths, bool permanent, engine::database::Database& db,
                          core::EventSink& events, const FileGate& gate = open_until_closing);

}  // namespace fileops
