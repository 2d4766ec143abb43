#pragma once
// Handing files to the desktop: the default application through GIO (no shell, no child left
// to reap), and showing an item in its folder through the file manager's D-Bus interface.
#include <string>

#include "core/result.h"

namespace platform {

// Starts the default application for `path` and returns without waiting for it.
core::Status open_with_default_app(const std::string& path);

// Shows `path` selected in its folder (org.freedesktop.FileManager1.ShowItems); when no file
// manager answers, opens the containing folder with its default application instead.
core::Status reveal_in_folder(const std::string& path);

}  // namespace platform
