#include "core/downloads/file_name.h"

#include <utility>

#include "core/text/utf8.h"

namespace tallowby::downloads {
namespace {

constexpr int max_suffix_number = 9999;
constexpr std::size_t max_extension_bytes = 16;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Marks that change the order in which text is shown, so that "txt.exe" can read as "exe.txt";
// invisible in a name and never needed there.
bool is_direction_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x061C;
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string without_unsafe_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto step = text::next_code_point(text, at);
    const std::string_view bytes = text.substr(at, step.length);
    at += step.length;
    if (!step.valid) {
      out += text::replacement_character;
    } else if (!is_control(step.code_point) && !is_direction_mark(step.code_point)) {
      out += bytes;
    }
  }
  return out;
}

// Leading dots and white space (a hidden file, or one that names a directory) go, and so does
// white space at the end.
std::string_view trimmed(std::string_view name) {
  for (;;) {
    const auto before = name.size();
    name = text::trim_white_space(name);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    if (name.size() == before) return name;
  }
}

// "report.pdf" → {"report", ".pdf"}; "archive.tar.gz" → {"archive", ".tar.gz"}. A dot that starts
// the name, or a tail with white space or longer than an extension is, splits off nothing.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  const auto extension = name.substr(dot);
  if (extension.size() > max_extension_bytes) return {name, {}};
  for (std::size_t at = 0; at < extension.size();) {
    const auto step = text::next_code_point(extension, at);
    if (step.valid && text::is_white_space(step.code_point)) return {name, {}};
    at += step.length;
  }
  auto stem = name.substr(0, dot);
  constexpr std::string_view tar = ".tar";
  if (stem.size() > tar.size() && stem.ends_with(tar)) {
    stem.remove_suffix(tar.size());
    return {stem, name.substr(stem.size())};
  }
  return {stem, extension};
}

// The longest start of `text` of at most `limit` bytes that ends between two characters.
std::string_view cut_to_bytes(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const auto step = text::next_code_point(text, end);
    if (end + step.length > limit) break;
    end += step.length;
  }
  return text.substr(0, end);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  const std::string clean = without_unsafe_characters(last_component(suggested));
  std::string_view name = trimmed(clean);
  std::string result(name);
  if (result.size() > max_file_name_bytes) {
    auto [stem, extension] = split_extension(name);
    const auto kept = text::trim_end_white_space(cut_to_bytes(stem, max_file_name_bytes - extension.size()));
    result = std::string(kept) + std::string(extension);
    result = std::string(trimmed(result));
  }
  if (result.empty()) return std::string(fallback_file_name);
  return result;
}

std::optional<std::string> unique_file_name(std::string_view name,
                                            const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  if (!taken(candidate)) return candidate;
  const auto [stem, extension] = split_extension(name);
  for (int n = 2; n <= max_suffix_number; ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tallowby::downloads
