#include "desktop/platform/linux/autostart.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace tallowby::desktop::platform::os {
namespace {

using Path = std::filesystem::path;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* entry_name = "app.tallowby.desktop.desktop";

// What a desktop entry reader makes of the Exec line: GLib's key file unescaping, then the field
// codes (only %% may appear), then GLib's shell quoting rules, in the order GLib applies them.
std::vector<std::string> exec_arguments(const Path& entry) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> keys(g_key_file_new(), &g_key_file_unref);
  GError* error = nullptr;
  gchar* exec = nullptr;
  if (g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, &error)) {
    exec = g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
  }
  if (error != nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return {"key file error: " + message};
  }
  std::string command;
  for (const char* c = exec; *c != '\0'; ++c) {
    if (*c == '%' && c[1] == '%') ++c;
    else if (*c == '%') return {"unexpected field code in " + std::string(exec)};
    command += *c;
  }
  g_free(exec);
  gint count = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command.c_str(), &count, &argv, &error)) {
    std::string message = error->message;
    g_error_free(error);
    return {"shell error: " + message + " in " + command};
  }
  std::vector<std::string> arguments(argv, argv + count);
  g_strfreev(argv);
  return arguments;
}

class Autostart : public ::testing::Test {
 protected:
  Autostart() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowby-autostart-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    root_ = pattern;
    dir_ = root_ / "config" / "autostart";
  }
  ~Autostart() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  AutostartLoginItem login_item(const Path& executable = "/usr/bin/tallowby") {
    return AutostartLoginItem(dir_, entry_name, executable, "Tallowby");
  }
  Path entry() const { return dir_ / entry_name; }
  void write_entry(const std::string& text) {
    std::filesystem::create_directories(dir_);
    std::ofstream(entry()) << text;
  }
  std::string read_entry() {
    std::ostringstream text;
    text << std::ifstream(entry()).rdbuf();
    return text.str();
  }

  Path root_;
  Path dir_;
};

TEST(AutostartDir, ConfigHomeWhenAbsoluteElseHome) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    Path dir;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/a"}}, "/x/config/autostart"},
      {{{"XDG_CONFIG_HOME", "x/config"}, {"HOME", "/home/a"}}, "/home/a/.config/autostart"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.config/autostart"},
      {{{"HOME", "/home/a"}}, "/home/a/.config/autostart"},
      {{{"HOME", "home/a"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_dir(c.environment), c.dir) << c.dir;
}

TEST_F(Autostart, ExecGivesReadersThePathBackWhateverItHolds) {
  struct Case {
    Path executable;
    std::string exec;
  };
  const Case cases[] = {
      {"/usr/bin/tallowby", "/usr/bin/tallowby --hidden"},
      {"/opt/My Apps/tallowby", R"("/opt/My Apps/tallowby" --hidden)"},
      {"/opt/a\"b/tallowby", R"("/opt/a\\"b/tallowby" --hidden)"},
      {"/opt/$HOME/tallowby", R"("/opt/\\$HOME/tallowby" --hidden)"},
      {"/opt/`id`/tallowby", R"("/opt/\\`id\\`/tallowby" --hidden)"},
      {"/opt/back\\slash/tallowby", R"("/opt/back\\\\slash/tallowby" --hidden)"},
      {"/home/o'brien/tallowby", R"("/home/o'brien/tallowby" --hidden)"},
      {"/opt/tab\there/tallowby", R"("/opt/tab\there/tallowby" --hidden)"},
      {"/opt/100%/tallowby", "/opt/100%%/tallowby --hidden"},
      {"/opt/50% off/tallowby", R"("/opt/50%% off/tallowby" --hidden)"},
      {"/opt/ünïcode/tallowby", "/opt/ünïcode/tallowby --hidden"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry_exec(c.executable), c.exec) << c.executable;
    auto item = login_item(c.executable);
    ASSERT_EQ(item.enable(), std::nullopt) << c.executable;
    EXPECT_THAT(exec_arguments(entry()), ElementsAre(c.executable.string(), "--hidden"));
  }
}

TEST_F(Autostart, EnableWritesAnEntryAndDisableRemovesIt) {
  auto item = login_item();
  EXPECT_EQ(item.is_enabled(), Result<bool>(false));
  EXPECT_EQ(item.disable(), std::nullopt);

  ASSERT_EQ(item.enable(), std::nullopt);
  EXPECT_EQ(item.is_enabled(), Result<bool>(true));
  EXPECT_EQ(read_entry(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tallowby\n"
            // A desktop never runs an entry whose program is gone (a package removed meanwhile).
            "TryExec=/usr/bin/tallowby\n"
            "Exec=/usr/bin/tallowby --hidden\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  struct stat info {};
  ASSERT_EQ(::stat(dir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(item.disable(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(item.is_enabled(), Result<bool>(false));
  EXPECT_EQ(item.disable(), std::nullopt);
}

TEST_F(Autostart, EntryTurnedOffInTheSessionSettingsReadsAsOff) {
  struct Case {
    std::string entry;
    bool enabled;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=tallowby --hidden\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=tallowby\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=tallowby\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=tallowby\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=tallowby\n[Desktop Action quit]\nHidden=true\n", true},
      {"# Hidden=true\n[Desktop Entry]\nExec=tallowby\n", true},
  };
  auto item = login_item();
  for (const auto& c : cases) {
    write_entry(c.entry);
    EXPECT_EQ(item.is_enabled(), Result<bool>(c.enabled)) << c.entry;
  }
}

TEST_F(Autostart, EnableReplacesAnEntryTurnedOffOrLeftByAnotherInstall) {
  write_entry("[Desktop Entry]\nType=Application\nExec=/old/place/tallowby --hidden\nHidden=true\n");
  auto item = login_item("/new/place/tallowby");
  ASSERT_EQ(item.enable(), std::nullopt);
  EXPECT_EQ(item.is_enabled(), Result<bool>(true));
  EXPECT_THAT(exec_arguments(entry()), ElementsAre("/new/place/tallowby", "--hidden"));
  EXPECT_THAT(read_entry(), ::testing::Not(HasSubstr("Hidden")));
}

TEST_F(Autostart, UnusableDirectoryIsAnError) {
  // A file where the configuration directory should be.
  std::ofstream(root_ / "config") << "not a directory";
  AutostartLoginItem blocked(dir_, entry_name, "/usr/bin/tallowby", "Tallowby");
  AutostartLoginItem nowhere({}, entry_name, "/usr/bin/tallowby", "Tallowby");
  for (auto* item : {&blocked, &nowhere}) {
    const auto enabled = item->is_enabled();
    EXPECT_FALSE(enabled.ok());
    EXPECT_NE(item->enable(), std::nullopt);
    EXPECT_NE(item->disable(), std::nullopt);
  }
  EXPECT_THAT(blocked.is_enabled().error(), HasSubstr(dir_.string()));
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
