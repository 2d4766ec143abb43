#pragma once
// The user's Trash (freedesktop Trash through GIO): items go to $XDG_DATA_HOME/Trash when on the
// home file system, else to the volume's own trash folder, each with its .trashinfo record.
#include <string>

#include "core/result.h"

namespace platform {

// Moves the file at `path` into the Trash: a regular file, or a symbolic link (the link itself). A
// folder answers "Is a directory (os error 21)", a FIFO, device or socket "Not a regular file".
// A refusal (no trash folder on that volume, no permission) is returned as GIO's description; the
// item is then left where it was, never deleted.
core::Status move_to_trash(const std::string& path);

}  // namespace platform
