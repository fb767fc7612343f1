// The zoom steps of the View menu.
#pragma once

#include <optional>
#include <string_view>

namespace tallowby::menu {

// The page zoom after the command `id` ("zoom-reset", "zoom-in", "zoom-out") at zoom `current`:
// Actual Size is 1; Zoom In and Zoom Out move to the next of the fixed levels beyond a small
// tolerance, or stay at either end. Nothing for any other id.
std::optional<double> next_zoom(std::string_view id, double current);

}  // namespace tallowby::menu
