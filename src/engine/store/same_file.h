#pragma once
// One file is never its own duplicate. Records of one file can meet in a group when the store
// holds an older spelling of a path, or a hard link was made after the scan; a group keeps only
// the first record of each file (device and inode).
#include <string>
#include <vector>

#include "engine/store/records.h"

namespace engine {

// Drops every photo whose file is the file of an earlier photo of the list, keeping the order of
// the rest. A photo whose file cannot be read keeps its place.
void keep_one_record_per_file(std::vector<ImageMetadata>& photos);
void keep_one_record_per_file(std::vector<std::string>& paths);

}  // namespace engine
