#include "core/bridge/login_job.h"

#include <array>
#include <optional>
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

namespace tallowby::bridge {
namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first word of a command line as systemd reads it: quotes group, C escapes and "\s" (a
// blank) are undone, unquoted white space ends the word. Nothing for a malformed word.
std::optional<std::string> first_word(std::string_view line) {
  std::string word;
  char quote = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (quote == 0 && is_blank_char(c)) break;
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
      ++at;
      continue;
    }
    if (quote != 0 && c == quote) {
      quote = 0;
      ++at;
      continue;
    }
    if (c == '%') {
      if (at + 1 < line.size() && line[at + 1] == '%') {
        word += '%';
        at += 2;
        continue;
      }
      return std::nullopt;  // a specifier systemd fills in; not a path this check can compare
    }
    if (c != '\\') {
      word += c;
      ++at;
      continue;
    }
    if (++at >= line.size()) return std::nullopt;
    const char e = line[at++];
    switch (e) {
      case 'a': word += '\a'; break;
      case 'b': word += '\b'; break;
      case 'f': word += '\f'; break;
      case 'n': word += '\n'; break;
      case 'r': word += '\r'; break;
      case 't': word += '\t'; break;
      case 'v': word += '\v'; break;
      case 's': word += ' '; break;
      case '\\': case '"': case '\'': word += e; break;
      case 'x': {
        if (at + 1 >= line.size() || hex_value(line[at]) < 0 || hex_value(line[at + 1]) < 0) return std::nullopt;
        word += static_cast<char>(hex_value(line[at]) * 16 + hex_value(line[at + 1]));
        at += 2;
        break;
      }
      default:
        if (e >= '0' && e <= '7' && at + 1 < line.size() && line[at] >= '0' && line[at] <= '7' && line[at + 1] >= '0' &&
            line[at + 1] <= '7') {
          word += static_cast<char>((e - '0') * 64 + (line[at] - '0') * 8 + (line[at + 1] - '0'));
          at += 2;
          break;
        }
        return std::nullopt;
    }
  }
  if (quote != 0 || word.empty()) return std::nullopt;
  return word;
}

}  // namespace

bool unit_runs(std::string_view text, std::string_view program) {
  // Lines that end in a backslash go on in the next one.
  std::string joined;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\n') {
      joined += ' ';
      ++at;
    } else {
      joined += text[at];
    }
  }
  bool in_service = false;
  std::size_t at = 0;
  while (at <= joined.size()) {
    std::size_t end = joined.find('\n', at);
    if (end == std::string::npos) end = joined.size();
    const std::string_view line = trim(std::string_view(joined).substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      in_service = line == "[Service]";
      continue;
    }
    if (!in_service) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)) != "ExecStart") continue;
    std::string_view value = trim(line.substr(equals + 1));
    if (value.empty()) continue;  // an empty assignment clears the list; a later one counts
    while (!value.empty() && std::string_view("-@:+!").find(value.front()) != std::string_view::npos) {
      value.remove_prefix(1);
    }
    const auto word = first_word(value);
    return word && *word == program;
  }
  return false;
}

}  // namespace tallowby::bridge
