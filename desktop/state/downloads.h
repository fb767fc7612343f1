// The downloads under way, by the file each one writes: a later download must not pick the same
// name before the first has created its file.
#pragma once

#include <set>
#include <string>

namespace tallowby::desktop::state {

struct Downloads {
  std::set<std::string> writing;
};

}  // namespace tallowby::desktop::state
