#pragma once
// The user's home folder, looked up one way for every subject.
#include <optional>
#include <string>

namespace core {

// $HOME when set and not empty, else the home folder of the user database; nothing when neither.
std::optional<std::string> home_folder();

}  // namespace core
