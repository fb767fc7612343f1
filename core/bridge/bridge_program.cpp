#include "core/bridge/bridge_program.h"

#include <algorithm>

namespace tallowby::bridge {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_bridge_program(std::string_view path, std::string_view program_name) {
  const std::size_t separator = path.find_last_of("/\\");
  const std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
  return std::ranges::equal(last, program_name, {}, ascii_lower, ascii_lower);
}

}  // namespace tallowby::bridge
