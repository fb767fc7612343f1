#include "core/config/command_line.h"

#include <gtest/gtest.h>

#include "core/build_config.h"

namespace tallowby::config {
namespace {

TEST(DecideStart, ArgumentsInOrder) {
  struct Case {
    std::vector<std::string> args;
    StartAction action;
    int exit_status;
    std::string text;
  };
  const std::string unknown_x = "tallowby: unknown option '--x'\nTry 'tallowby --help'.\n";
  const Case cases[] = {
      {{}, StartAction::run, 0, ""},
      {{"--hidden"}, StartAction::run, 0, ""},
      {{"--hidden", "--hidden"}, StartAction::run, 0, ""},
      // A launcher's %U and other arguments that are not options are accepted.
      {{"https://tallowby.com/events", "notes.txt"}, StartAction::run, 0, ""},
      {{"--version"}, StartAction::print, 0, std::string(build::product_name) + " " + std::string(build::version) + "\n"},
      {{"--hidden", "--help"}, StartAction::print, 0, help_text()},
      // The first deciding option wins.
      {{"--version", "--help"}, StartAction::print, 0, version_text()},
      {{"--help", "--x"}, StartAction::print, 0, help_text()},
      {{"--x", "--help"}, StartAction::refuse, 2, unknown_x},
      {{"--x"}, StartAction::refuse, 2, unknown_x},
      {{"-h"}, StartAction::refuse, 2, "tallowby: unknown option '-h'\nTry 'tallowby --help'.\n"},
      {{"-"}, StartAction::refuse, 2, "tallowby: unknown option '-'\nTry 'tallowby --help'.\n"},
      {{"--hidden=1"}, StartAction::refuse, 2, "tallowby: unknown option '--hidden=1'\nTry 'tallowby --help'.\n"},
      {{"--Version"}, StartAction::refuse, 2, "tallowby: unknown option '--Version'\nTry 'tallowby --help'.\n"},
      // GTK's own options are not taken by the application either.
      {{"--display=:1"}, StartAction::refuse, 2, "tallowby: unknown option '--display=:1'\nTry 'tallowby --help'.\n"},
      // "--" ends the options.
      {{"--", "--x", "--help"}, StartAction::run, 0, ""},
      {{"--hidden", "--", "-"}, StartAction::run, 0, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    const auto decision = decide_start(c.args);
    EXPECT_EQ(decision.action, c.action) << shown;
    EXPECT_EQ(decision.text, c.text) << shown;
    if (c.action != StartAction::run) {
      EXPECT_EQ(decision.exit_status, c.exit_status) << shown;
    }
  }
}

TEST(DecideStart, HelpNamesEveryOptionAndVariable) {
  const auto help = help_text();
  EXPECT_TRUE(help.starts_with("Usage: tallowby [--hidden]\n")) << help;
  for (const char* name : {"--hidden", "--version", "--help", "TALLOWBY_DESKTOP_URL", "TALLOWBY_DESKTOP_SESSION",
                           "TALLOWBY_DESKTOP_UPDATE_FEED", "TALLOWBY_DESKTOP_USER_DATA",
                           "TALLOWBY_DESKTOP_AGENDA_DUMP"}) {
    EXPECT_NE(help.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  EXPECT_NE(help.find(std::string(build::service_origin)), std::string::npos);
  EXPECT_NE(help.find(std::string(build::update_feed)), std::string::npos);
  EXPECT_NE(help.find("$XDG_DATA_HOME/" + std::string(build::bundle_id)), std::string::npos);
  EXPECT_EQ(help.back(), '\n');
}

TEST(ApplicationArguments, ProgramAndHiddenOnly) {
  using Args = std::vector<std::string>;
  const std::pair<Args, Args> cases[] = {
      {{}, {}},
      {{"/usr/bin/tallowby"}, {"/usr/bin/tallowby"}},
      {{"tallowby", "--hidden"}, {"tallowby", "--hidden"}},
      {{"tallowby", "file:///home/a/notes.txt", "--hidden", "--hidden"}, {"tallowby", "--hidden"}},
      {{"tallowby", "--", "https://tallowby.com/"}, {"tallowby"}},
      // The program path itself is never taken for the option.
      {{"--hidden"}, {"--hidden"}},
  };
  for (const auto& [argv, kept] : cases) EXPECT_EQ(application_arguments(argv), kept) << argv.size();
}

TEST(RestartArguments, DropHiddenOnlyWhenAWindowWasShown) {
  using Args = std::vector<std::string>;
  const Args started = {"/usr/bin/tallowby", "--hidden"};
  EXPECT_EQ(restart_arguments(started, true), Args{"/usr/bin/tallowby"});
  EXPECT_EQ(restart_arguments(started, false), started);
  EXPECT_EQ(restart_arguments({"--hidden", "--hidden"}, true), Args{"--hidden"}) << "the program is kept";
  EXPECT_EQ(restart_arguments({}, true), Args{});
}

}  // namespace
}  // namespace tallowby::config
