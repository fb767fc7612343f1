#include <fstream>

#include <nlohmann/json.hpp>

#include "core/bridge/access_levels.h"
#include "core/bridge/hosted_bridge.h"
#include "desktop/bridge/host.h"
#include "desktop/bridge/set_up.h"
#include "desktop/menus/actions.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace core = ::tallowby::bridge;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* session = "s3cret-session";
constexpr const char* waiver =
    R"({"version": "w-7", "label": "Full control", "description": "It sees the screen.", "points": ["It types."]})";
constexpr const char* pairing_answer = R"({"result": {"data": {"json": {"code": "PAIR-42"}}}})";
constexpr const char* paired_config =
    R"({"server":"https://tallowby.com","token":"t","deviceId":"d","robotName":"Juniper","localAccess":"full"})";

platform::CommandOutput output(std::string out, std::string err = "", bool success = true) {
  return {std::move(out), std::move(err), success, success ? 0 : 1};
}

class SetUp : public ShellTest {
 protected:
  SetUp() {
    processes_.resources = temp_root_ / "resources";
    processes_.environment = {{"HOME", (temp_root_ / "home").string()}};
    bridge_home_ = temp_root_ / "home" / ".tallowby";
    fs::create_directories(processes_.resources);
    { std::ofstream(processes_.resources / "tallowby-bridge"); }
    fs::resize_file(processes_.resources / "tallowby-bridge", bridge::smallest_executable);
    configure({{"TALLOWBY_DESKTOP_SESSION", session}});
    processes_.answers["waiver"] = {output(waiver)};
    http_.answer(200, pairing_answer);
  }

  void begin() {
    bridge::start(shell());
    runtime_.run_until_idle();
    menus::handle(shell(), "bridge-set-up");
    EXPECT_EQ(shell().bridge()->state, core::HostedBridge{core::Connecting{}});
    runtime_.run_until_idle();
  }
  // Answers the last dialog shown.
  void answer(const std::string& button) {
    ASSERT_FALSE(platform_.dialogs.empty());
    platform_.answer_dialog(platform_.dialogs.size() - 1, button);
    runtime_.run_until_idle();
  }
  std::vector<std::string> dialog_titles() {
    std::vector<std::string> titles;
    for (const auto& dialog : platform_.dialogs) titles.push_back(dialog.spec.title);
    return titles;
  }
  std::vector<std::string> commands() {
    std::vector<std::string> names;
    for (const auto& command : processes_.commands) names.push_back(command.arguments.at(0));
    return names;
  }
  void pair_on_setup() {
    fs::create_directories(bridge_home_);
    std::ofstream(bridge_home_ / "bridge.json") << paired_config;
  }

  fs::path bridge_home_;
};

TEST_F(SetUp, ACompletedSetUpPairsWithTheServicesCodeAndStartsTheBridge) {
  std::ofstream((fs::create_directories(bridge_home_), bridge_home_ / "desktop-paused")) << "x";
  begin();
  ASSERT_THAT(dialog_titles(), ElementsAre("Let your robot use this PC"));
  const auto& access = platform_.dialogs[0].spec;
  EXPECT_EQ(access.message, core::access_choice_text(false, true));
  EXPECT_THAT(access.buttons, ElementsAre("Files and Terminal", "Full Control", "Cancel"));
  EXPECT_EQ(access.cancel_button, "Cancel");
  EXPECT_EQ(access.kind, platform::DialogKind::Information);
  answer("Full Control");

  ASSERT_THAT(commands(), ElementsAre("waiver"));
  EXPECT_THAT(processes_.commands[0].arguments, ElementsAre("waiver", "full"));
  ASSERT_THAT(dialog_titles(), ElementsAre("Let your robot use this PC", "Before your robot uses this computer"));
  EXPECT_EQ(platform_.dialogs[1].spec.message,
            "Full control: It sees the screen.\n\n\u2022 It types.\n\nYou can pause it from this menu at any time.");
  EXPECT_THAT(platform_.dialogs[1].spec.buttons, ElementsAre("I Agree", "Cancel"));
  EXPECT_EQ(platform_.dialogs[1].spec.kind, platform::DialogKind::Information);
  pair_on_setup();
  answer("I Agree");

  ASSERT_EQ(http_.requests.size(), 1u);
  const auto& request = http_.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://tallowby.com/trpc/user.agent.devices.startPairing");
  EXPECT_THAT(request.headers, ::testing::Contains(Pair("Authorization", std::string("Bearer ") + session)));
  EXPECT_EQ(request.body, R"({"json":{"acceptedWaiverVersion":"w-7","access":"full"}})");
  EXPECT_EQ(request.timeout, seconds(20));
  ASSERT_THAT(commands(), ElementsAre("waiver", "setup"));
  EXPECT_THAT(processes_.commands[1].arguments,
              ElementsAre("setup", "PAIR-42", "--server", "https://tallowby.com", "--allow", "full", "--yes",
                          "--foreground"));
  EXPECT_THAT(notifier_.shown, ElementsAre(Pair("Your robot can use this computer",
                                                "Pick it under \"Runs on\" above the robot chat to send it work.")));
  EXPECT_FALSE(fs::exists(bridge_home_ / "desktop-paused"));
  EXPECT_EQ(shell().bridge()->state, core::HostedBridge{core::Running{}});
  EXPECT_EQ(processes_.children.size(), 1u);
  EXPECT_EQ(dialog_titles().size(), 2u) << "no failure dialog";

  // Full control: the permissions follow about 2 s later.
  runtime_.advance(milliseconds(1900));
  EXPECT_THAT(commands(), ElementsAre("waiver", "setup"));
  runtime_.advance(milliseconds(100));
  EXPECT_THAT(commands(), ElementsAre("waiver", "setup", "permissions"));
}

TEST_F(SetUp, FilesAndTerminalAsksForNoPermissionsAndAFailedWaiverCommandStillCounts) {
  processes_.answers["waiver"] = {output(waiver, "warning\n", false)};
  begin();
  answer("Files and Terminal");
  EXPECT_THAT(processes_.commands[0].arguments, ElementsAre("waiver", "terminal"));
  answer("I Agree");
  EXPECT_EQ(http_.requests.at(0).body, R"({"json":{"acceptedWaiverVersion":"w-7","access":"terminal"}})");
  runtime_.advance(seconds(10));
  EXPECT_THAT(commands(), ElementsAre("waiver", "setup"));
}

TEST_F(SetUp, EveryFailureHasItsMessage) {
  struct Case {
    const char* name;
    std::optional<Result<platform::CommandOutput>> waiver_answer;
    std::optional<Result<platform::HttpResponse>> pairing;
    std::optional<Result<platform::CommandOutput>> setup_answer;
    std::string message;
  };
  const Case cases[] = {
      {"the Bridge cannot run", Result<platform::CommandOutput>(Error{"Permission denied"}), {}, {},
       "Could not run the Bridge: Permission denied"},
      {"waiver not JSON", output("not json"), {}, {}, "The Bridge did not describe its waiver"},
      {"waiver unsupported",
       output(R"({"version":"1","label":"l","description":"d","points":[],"unsupported":"No display here."})"), {},
       {}, "No display here."},
      {"no connection", {}, Result<platform::HttpResponse>(Error{"Couldn't connect to server"}), {},
       "Could not reach Tallowby: Couldn't connect to server"},
      {"401", {}, platform::HttpResponse{401, "{}"}, {}, "Sign in to Tallowby again, then connect this computer."},
      {"403", {}, platform::HttpResponse{403, "<html>"}, {}, "Sign in to Tallowby again, then connect this computer."},
      {"500 with HTML", {}, platform::HttpResponse{500, "<html>oops</html>"}, {},
       "Tallowby answered with something unexpected."},
      {"500 with a message", {}, platform::HttpResponse{500, R"({"error":{"message":"Too many devices"}})"}, {},
       "Too many devices"},
      {"no data", {}, platform::HttpResponse{200, R"({"result":{}})"}, {}, "Unexpected pairing response"},
      {"no code", {}, platform::HttpResponse{200, R"({"result":{"data":{"json":{"code":""}}}})"}, {},
       "Tallowby did not return a pairing code"},
      {"setup fails", {}, {}, output("a\nb\n", "c\n\nd  \n", false), "b\nc\nd"},
      {"setup cannot run", {}, {}, Result<platform::CommandOutput>(Error{"Text file busy"}),
       "Could not run the Bridge: Text file busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_shell();
    platform_.dialogs.clear();
    processes_.commands.clear();
    processes_.answers.clear();
    processes_.answers["waiver"] = {c.waiver_answer.value_or(output(waiver))};
    if (c.setup_answer) processes_.answers["setup"] = {*c.setup_answer};
    http_.answers = {c.pairing.value_or(platform::HttpResponse{200, pairing_answer})};
    begin();
    answer("Full Control");
    const bool waiver_failed = c.waiver_answer.has_value();
    if (!waiver_failed) answer("I Agree");
    ASSERT_FALSE(platform_.dialogs.empty());
    const auto& last = platform_.dialogs.back().spec;
    EXPECT_EQ(last.title, "Could not connect this computer");
    EXPECT_EQ(last.message, c.message);
    EXPECT_EQ(last.kind, platform::DialogKind::Warning);
    EXPECT_EQ(platform_.dialogs.size(), waiver_failed ? 2u : 3u) << "the waiver is shown only when it is valid";
    EXPECT_EQ(shell().bridge()->state, core::HostedBridge{core::NotSetUp{}});
    EXPECT_THAT(notifier_.shown, IsEmpty());
  }
}

TEST_F(SetUp, NoBridgeIsAFailureBeforeAnyDialog) {
  fs::remove(processes_.resources / "tallowby-bridge");
  begin();
  ASSERT_THAT(dialog_titles(), ElementsAre("Could not connect this computer"));
  EXPECT_EQ(platform_.dialogs[0].spec.message, "This build of Tallowby does not include the Bridge.");
  EXPECT_EQ(shell().bridge()->state, core::HostedBridge{core::Unavailable{}});
}

TEST_F(SetUp, CancellingAnyDialogShowsNothingMoreAndPutsTheStateBack) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::size_t commands;
  };
  const Case cases[] = {
      {"cancel the access level", {"Cancel"}, 0},
      {"an answer that is none of the buttons", {""}, 0},
      {"cancel the waiver", {"Files and Terminal", "Cancel"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_shell();
    platform_.dialogs.clear();
    processes_.commands.clear();
    begin();
    for (const auto& button : c.answers) answer(button);
    EXPECT_EQ(platform_.dialogs.size(), c.answers.size());
    EXPECT_EQ(processes_.commands.size(), c.commands);
    EXPECT_THAT(http_.requests, IsEmpty());
    EXPECT_EQ(shell().bridge()->state, core::HostedBridge{core::NotSetUp{}});
  }
}

TEST_F(SetUp, SignedOutOpensTheSignInPageAndNoDialog) {
  configure({});
  begin();
  runtime_.advance(seconds(6));
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  ASSERT_EQ(labels().size(), 1u);
  EXPECT_EQ(record(labels()[0])->url, "https://tallowby.com/login");
  EXPECT_EQ(shell().bridge()->state, core::HostedBridge{core::NotSetUp{}});
}

TEST_F(SetUp, TheServerArgumentLosesTheOriginsTrailingSlashes) {
  configure({{"TALLOWBY_DESKTOP_SESSION", session}, {"TALLOWBY_DESKTOP_URL", "http://127.0.0.1:8123/"}});
  begin();
  answer("Files and Terminal");
  answer("I Agree");
  EXPECT_EQ(http_.requests.at(0).url, "http://127.0.0.1:8123/trpc/user.agent.devices.startPairing");
  EXPECT_EQ(processes_.commands.at(1).arguments.at(3), "http://127.0.0.1:8123");
}

}  // namespace
}  // namespace tallowby::desktop::testing
