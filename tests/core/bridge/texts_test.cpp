#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "core/bridge/access_levels.h"
#include "core/bridge/bridge_program.h"
#include "core/bridge/exit_message.h"
#include "core/bridge/last_lines.h"
#include "core/bridge/login_job.h"
#include "core/bridge/permissions.h"
#include "core/text/utf8.h"
#include "fixture.h"

namespace tallowby::bridge {
namespace {

TEST(AccessLevels, LabelsAndTheChoiceDialog) {
  EXPECT_EQ(access_level_label("off"), "Tallowby only");
  EXPECT_EQ(access_level_label("terminal"), "Files and terminal");
  EXPECT_EQ(access_level_label("full"), "Full control");
  EXPECT_EQ(access_level_label("Full"), std::nullopt);

  EXPECT_EQ(access_choice_text(true),
            "Your robot runs its work on this Mac while Tallowby is open.\n\n"
            "Files and terminal: it can read and change files in its work folder and run commands.\n\n"
            "Full control: all of that, plus seeing the screen, clicking and typing.");
  EXPECT_EQ(access_choice_text(false),
            "Your robot runs its work on this PC while Tallowby is open.\n\n"
            "Files and terminal: it can read and change files in its work folder and run commands.");
  EXPECT_EQ(access_choice_text(false, true),
            "Your robot runs its work on this PC while Tallowby is open.\n\n"
            "Files and terminal: it can read and change files in its work folder and run commands.\n\n"
            "Full control: all of that, plus seeing the screen, clicking and typing.");
}

TEST(Permissions, LabelsAndSettingsPanes) {
  struct Case {
    const char* id;
    const char* label;
    const char* url;
  };
  const char* const screen = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  const char* const accessibility = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  const Case cases[] = {
      {"screenRecording", "Screen Recording", screen},
      {"accessibility", "Accessibility", accessibility},
      {"ScreenRecording", "ScreenRecording", accessibility},
      {"camera", "camera", accessibility},
      {"a b;rm -rf ~", "a b;rm -rf ~", accessibility},
      {"", "", accessibility},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(permission_label(c.id), c.label);
    EXPECT_EQ(privacy_pane_url(c.id), c.url);
  }
}

TEST(LoginJob, FirstProgramArgumentMatchesExactly) {
  const std::string plist = testing::fixture("app.tallowby.bridge.plist");
  const std::string installed = "/Applications/R&D Tools/Tallowby.app/Contents/Resources/tallowby-bridge";
  EXPECT_TRUE(login_job_runs(plist, installed));
  EXPECT_FALSE(login_job_runs(plist, "/Applications/R&amp;D Tools/Tallowby.app/Contents/Resources/tallowby-bridge"));
  EXPECT_FALSE(login_job_runs(plist, "/Applications/Tallowby.app/Contents/Resources/tallowby-bridge"));
  EXPECT_FALSE(login_job_runs(plist, "start"));
  EXPECT_FALSE(login_job_runs(plist, "app.tallowby.bridge"));  // the label's string comes before the key

  struct Case {
    const char* text;
    const char* program;
    bool expected;
  };
  const Case cases[] = {
      {"<key>ProgramArguments</key><array><string>/x/tallowby-bridge</string></array>", "/x/tallowby-bridge", true},
      {"<key>ProgramArguments</key>\n<array>\n<string></string>", "", true},
      {"<key>ProgramArguments</key><string>&lt;&gt;&quot;&apos;&amp;</string>", "<>\"'&", true},
      // "&amp;" is unescaped last, so an escaped entity stays an entity.
      {"<key>ProgramArguments</key><string>/a&amp;lt;b</string>", "/a&lt;b", true},
      {"<key>ProgramArguments</key><string>/a&amp;lt;b</string>", "/a<b", false},
      {"<key>ProgramArguments</key><string>&amp;amp;</string>", "&amp;", true},
      {"<key>ProgramArguments</key><string> /x/tallowby-bridge</string>", "/x/tallowby-bridge", false},
      {"<key>programarguments</key><string>/x/tallowby-bridge</string>", "/x/tallowby-bridge", false},
      {"<key>Program</key><string>/x/tallowby-bridge</string>", "/x/tallowby-bridge", false},
      {"<key>ProgramArguments</key><array></array>", "", false},
      {"<key>ProgramArguments</key><string>/x/tallowby-bridge", "/x/tallowby-bridge", false},
      {"<string>/x/tallowby-bridge</string><key>ProgramArguments</key>", "/x/tallowby-bridge", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(login_job_runs(c.text, c.program), c.expected);
  }
}

TEST(LoginJob, SystemdUnitRunsTheProgramOfItsFirstExecStart) {
  const std::string program = "/home/a b/.local/share/tallowby/current/lib/tallowby/tallowby-bridge";
  struct Case {
    const char* name;
    std::string unit;
    bool expected;
  };
  const auto service = [](const std::string& exec) { return "[Unit]\nDescription=x\n\n[Service]\n" + exec + "\n"; };
  const Case cases[] = {
      {"quoted path", service("ExecStart=\"" + program + "\" start"), true},
      {"single quotes and blanks around =", service("ExecStart = '" + program + "' start"), true},
      {"escaped blank", service(R"(ExecStart=/home/a\sb/.local/share/tallowby/current/lib/tallowby/tallowby-bridge start)"),
       true},
      {"backslash blank", service(R"(ExecStart=/home/a\ b/.local/share/tallowby/current/lib/tallowby/tallowby-bridge)"),
       false},
      {"hex escape", service(R"(ExecStart=/home/a\x20b/.local/share/tallowby/current/lib/tallowby/tallowby-bridge)"), true},
      {"every prefix", service("ExecStart=-@:+!\"" + program + "\" argv0 start"), true},
      {"unquoted: the blank ends the word", service("ExecStart=" + program + " start"), false},
      {"first ExecStart counts", service("ExecStart=/usr/bin/true\nExecStart=\"" + program + "\""), false},
      {"an empty assignment clears the list", service("ExecStart=\nExecStart=\"" + program + "\""), true},
      {"outside [Service]", "[Unit]\nExecStart=\"" + program + "\"\n", false},
      {"commented out", service("#ExecStart=\"" + program + "\""), false},
      {"other key", service("ExecStartPre=\"" + program + "\""), false},
      {"unterminated quote", service("ExecStart=\"" + program), false},
      {"a specifier is not this path", service("ExecStart=%h/tallowby-bridge"), false},
      {"line continuation", service("ExecStart=\\\n  \"" + program + "\" start"), true},
      {"CRLF lines", "[Service]\r\nExecStart=\"" + program + "\"\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unit_runs(c.unit, program), c.expected);
  }
  EXPECT_TRUE(unit_runs("[Service]\nExecStart=/opt/100%%/tallowby-bridge\n", "/opt/100%/tallowby-bridge"));
}

TEST(BridgeProgram, LastPathComponentIgnoringAsciiCase) {
  struct Case {
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"/Applications/Tallowby.app/Contents/Resources/tallowby-bridge", true},
      {"/Applications/Tallowby.app/Contents/Resources/TALLOWBY-BRIDGE", true},
      {"/Applications/Tallowby.app/Contents/Resources/TALLOWBY-BRIDGE/", false},
      {"C:\\Program Files\\Tallowby\\Tallowby-Bridge", true},
      {"/mixed\\separators/tallowby-bridge", true},
      {"tallowby-bridge", true},
      {"/usr/bin/tallowby-bridge2", false},
      {"/usr/bin/tallowby_bridge", false},
      {"/usr/bin/tallowby-bridge.exe", false},
      {"/usr/bin/allowby-bridge", false},
      {"/usr/lib/tallowby-bridge/python3", false},
      {"/usr/bin/tallowby-bridg\xC3\xA9", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_bridge_program(c.path, "tallowby-bridge"), c.expected);
  }
  // Non-ASCII letters are compared byte for byte.
  EXPECT_TRUE(is_bridge_program("/x/br\xC3\xBC" "cke", "BR\xC3\xBC" "CKE"));
  EXPECT_FALSE(is_bridge_program("/x/BR\xC3\x9C" "CKE", "br\xC3\xBC" "cke"));
}

TEST(LastLines, NonBlankLinesFromTheEnd) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* expected;
  };
  const Case cases[] = {
      {"a\r\n\n  \nb  \n", 3, "a\nb"},
      {"one\ntwo\nthree\nfour", 3, "two\nthree\nfour"},
      {"one\ntwo\nthree\n\n\n", 1, "three"},
      {"  indented\t\n", 3, "  indented"},
      {"carriage\rinside\r\r\n", 3, "carriage\rinside"},
      {"trailing no-break\u00A0\u2003\nend", 3, "trailing no-break\nend"},
      {"\u3000\n\t\n", 3, ""},
      {"", 3, ""},
      {"a\nb", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(last_lines(c.text, c.count), c.expected);
  }
  EXPECT_EQ(last_lines(testing::fixture("setup-failure.txt"), 3),
            "[12:00:01 INFO] contacting https://tallowby.com\n"
            "error: the pairing code has expired\n"
            "hint: ask for a new code in Tallowby");
}

TEST(ExitMessage, LastLogLineWithoutItsPrefix) {
  struct Case {
    const char* log_tail;
    const char* message;
  };
  const Case cases[] = {
      {"[09:14:02 INFO] started\n[09:14:03 ERROR] token expired\n", "token expired"},
      {"starting\nconfiguration missing\n\n", "configuration missing"},
      {"[09:14:03 ERROR]token expired\n", "[09:14:03 ERROR]token expired"},
      {" [09:14:03 ERROR] token expired\n", " [09:14:03 ERROR] token expired"},
      {"[a] [b] c", "[b] c"},
      {"panic: [x] y", "panic: [x] y"},
      {"[09:14:03 ERROR] \n", "[09:14:03 ERROR]"},
      {"[09:14:03 ERROR]  \u00A0 x", " \u00A0 x"},
      {"\n \r\n\t\n", "The Bridge stopped"},
      {"", "The Bridge stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_tail);
    EXPECT_EQ(stopped_message_from_log(c.log_tail), c.message);
  }
}

TEST(Utf8Text, MalformedBytesCountAsOneCharacterEach) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u00E9t\u00E9", 3},
      {"\u2026\U0001F916", 2},
      {"\xFF\xFE", 2},
      {"a\xC3", 2},          // sequence cut short at the end
      {"\xE2\x80" "a", 2},   // sequence cut short before a letter: one ill-formed subpart
      {"\xC0\xAF", 2},       // overlong form
      {"\xED\xA0\x80", 3},   // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::char_count(c.text), c.count);
  }
  EXPECT_EQ(text::first_chars("\u00E9t\u00E9", 1), "\u00E9");
  EXPECT_EQ(text::first_chars("\u00E9t\u00E9", 9), "\u00E9t\u00E9");
  EXPECT_EQ(text::trim_white_space("\u2028 \xC3 x \u00A0"), "\xC3 x");
  EXPECT_EQ(text::trim_white_space("\u200B"), "\u200B");  // zero width space is not white space
}

}  // namespace
}  // namespace tallowby::bridge
