#include "core/bridge/exit_message.h"

#include "core/bridge/last_lines.h"

namespace tallowby::bridge {

std::string stopped_message_from_log(std::string_view log_tail) {
  std::string line = last_lines(log_tail, 1);
  if (line.starts_with('[')) {
    if (const std::size_t end = line.find("] "); end != std::string::npos) line.erase(0, end + 2);
  }
  if (line.empty()) return "The Bridge stopped";
  return line;
}

}  // namespace tallowby::bridge
