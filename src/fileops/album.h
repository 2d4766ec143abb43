#pragma once
// Putting marked photos of a Photos library into the album "Duplicates by MarlowQuint".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/store/database.h"

namespace fileops {

// Opens the store the action is recorded in. It is opened only once Photos has accepted the album,
// so a refused album leaves no trace in it; failing to open it then does not undo the album.
using StoreOpener = std::function<core::Result<engine::database::Database>()>;

// Looks up the media identifiers of `paths` in the library holding the first path, sends the album
// script to Photos and, once Photos has accepted it, logs the action and removes every given path
// from the store. Answers the number of identifiers sent.
core::Result<std::uint32_t> add_photos_to_duplicates_album(const std::vector<std::string>& paths,
                                                           const StoreOpener& open_store);

// The same with `run_script` in place of the Photos application (its error is answered as it stands).
using ScriptRunner = std::function<core::Status(const std::string& script)>;
core::Result<std::uint32_t> add_photos_to_duplicates_album(const std::vector<std::string>& paths,
                                                           const StoreOpener& open_store,
                                                           const ScriptRunner& run_script);

}  // namespace fileops
