#include "core/menu/zoom.h"

#include <array>

namespace tallowby::menu {
namespace {

constexpr std::array<double, 13> levels = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr double tolerance = 0.001;

}  // namespace

std::optional<double> next_zoom(std::string_view id, double current) {
  if (id == "zoom-reset") return 1.0;
  if (id == "zoom-in") {
    for (double level : levels) {
      if (level > current + tolerance) return level;
    }
    return current;
  }
  if (id == "zoom-out") {
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      if (*it < current - tolerance) return *it;
    }
    return current;
  }
  return std::nullopt;
}

}  // namespace tallowby::menu
