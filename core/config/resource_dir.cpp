#include "core/config/resource_dir.h"

namespace tallowby::config {

std::filesystem::path resource_dir_for(const std::filesystem::path& executable) {
  const auto dir = executable.lexically_normal().parent_path();
  if (dir.filename() == "bin") return dir.parent_path() / "lib" / "tallowby";
  return dir;
}

}  // namespace tallowby::config
