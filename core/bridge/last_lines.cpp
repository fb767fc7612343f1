#include "core/bridge/last_lines.h"

#include <deque>

#include "core/text/utf8.h"

namespace tallowby::bridge {

std::string last_lines(std::string_view text, std::size_t count) {
  std::deque<std::string_view> kept;
  if (count == 0) return {};
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_end_white_space(line);
    if (line.empty()) continue;
    kept.push_back(line);
    if (kept.size() > count) kept.pop_front();
  }
  std::string result;
  for (const std::string_view line : kept) {
    if (!result.empty()) result += '\n';
    result += line;
  }
  return result;
}

}  // namespace tallowby::bridge
