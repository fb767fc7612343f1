#include "core/bridge/login_job.h"

#include <array>
#include <string>
#include <utility>

namespace tallowby::bridge {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
    result.append(text, at, found - at);
    result += to;
  }
  result.append(text, at);
  return result;
}

// "&amp;" goes last so that an escaped entity such as "&amp;lt;" stays "&lt;".
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> entities = {{
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {"&amp;", "&"},
}};

}  // namespace

bool login_job_runs(std::string_view text, std::string_view program) {
  constexpr std::string_view arguments_key = "<key>ProgramArguments</key>";
  constexpr std::string_view open = "<string>";
  constexpr std::string_view close = "</string>";

  const std::size_t key = text.find(arguments_key);
  if (key == std::string_view::npos) return false;
  const std::size_t start = text.find(open, key + arguments_key.size());
  if (start == std::string_view::npos) return false;
  const std::size_t first = start + open.size();
  const std::size_t end = text.find(close, first);
  if (end == std::string_view::npos) return false;

  std::string argument(text.substr(first, end - first));
  for (const auto& [entity, character] : entities) argument = replace_all(std::move(argument), entity, character);
  return argument == program;
}

}  // namespace tallowby::bridge
