#include "desktop/platform/linux/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>

#include "desktop/platform/files.h"

namespace tallowby::desktop::platform::os {
namespace {

constexpr std::string_view hidden_argument = "--hidden";
constexpr std::string_view entry_group = "[Desktop Entry]";
constexpr std::string_view no_directory = "no autostart directory: neither XDG_CONFIG_HOME nor HOME is set";

std::optional<std::filesystem::path> absolute_variable(const std::map<std::string, std::string>& environment,
                                                       const std::string& name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  std::filesystem::path path(found->second);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// An Exec argument with any of these characters must be quoted.
bool needs_quotes(std::string_view argument) {
  return argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

std::string quote_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// The escapes of a desktop entry's string values, which readers undo before anything else.
std::string escape_string_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
  return escaped;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Whether the entry's main group turns it off.
bool turned_off(const std::string& entry) {
  std::istringstream lines(entry);
  std::string line;
  bool in_entry_group = false;
  while (std::getline(lines, line)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_entry_group = text == entry_group;
      continue;
    }
    const auto equals = text.find('=');
    if (!in_entry_group || equals == std::string_view::npos) continue;
    const auto key = trim(text.substr(0, equals));
    const auto value = trim(text.substr(equals + 1));
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return true;
    }
  }
  return false;
}

std::string describe(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

std::filesystem::path autostart_dir(const std::map<std::string, std::string>& environment) {
  if (auto config = absolute_variable(environment, "XDG_CONFIG_HOME")) return *config / "autostart";
  if (auto home = absolute_variable(environment, "HOME")) return *home / ".config" / "autostart";
  return {};
}

std::filesystem::path autostart_dir_of_process() {
  std::map<std::string, std::string> environment;
  for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  return autostart_dir(environment);
}

std::string desktop_entry_exec(const std::filesystem::path& executable) {
  std::string command = quote_argument(executable.native()) + " " + std::string(hidden_argument);
  std::string percent_escaped;
  for (const char c : command) {
    percent_escaped += c;
    if (c == '%') percent_escaped += '%';
  }
  return escape_string_value(percent_escaped);
}

AutostartLoginItem::AutostartLoginItem(std::filesystem::path dir, std::string file_name,
                                       std::filesystem::path executable, std::string app_name)
    : dir_(std::move(dir)),
      file_(dir_.empty() ? std::filesystem::path() : dir_ / file_name),
      executable_(std::move(executable)),
      app_name_(std::move(app_name)) {}

Result<bool> AutostartLoginItem::is_enabled() {
  if (file_.empty()) return tallowby::Error{std::string(no_directory)};
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return tallowby::Error{describe(file_, errno)};
  }
  const auto entry = files::read_text(file_);
  if (!entry) return tallowby::Error{file_.string() + ": cannot be read"};
  return !turned_off(*entry);
}

std::optional<std::string> AutostartLoginItem::enable() {
  if (file_.empty()) return std::string(no_directory);
  if (auto error = files::create_private_directory(dir_)) return error;
  const std::string entry = std::string(entry_group) +
                            "\n"
                            "Type=Application\n"
                            "Name=" + escape_string_value(app_name_) + "\n"
                            "TryExec=" + escape_string_value(executable_.string()) + "\n"
                            "Exec=" + desktop_entry_exec(executable_) + "\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n";
  return files::write_atomically(file_, entry);
}

std::optional<std::string> AutostartLoginItem::disable() {
  if (file_.empty()) return std::string(no_directory);
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return describe(file_, errno);
  return std::nullopt;
}

}  // namespace tallowby::desktop::platform::os
