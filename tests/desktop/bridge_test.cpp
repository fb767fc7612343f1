/*
 * Runs the desktop shell's hosting of the Bridge process against recorded processes and a clock
 * the tests move by hand. A test lays out files in a temporary home (configuration, pause marker,
 * status file, log), starts, pauses, resumes or stops the Bridge, then compares the state, child
 * id, menu rows, spawns and terminations. Reactions are queued on `runtime_`, so most checks need
 * `run_until_idle` or `advance` first. Asking for a child's termination does not end it: the test
 * reports the end itself with `end_child`, which lets it place other events in between.
 */
#include <fstream>
#include <sstream>

#include "core/bridge/hosted_bridge.h"
#include "desktop/bridge/host.h"
#include "desktop/bridge/set_up.h"
#include "desktop/lifecycle/keep_running.h"
#include "desktop/menus/actions.h"
#include "desktop/tray/tray.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace core = ::tallowby::bridge;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The menu rows checked below are built from this: `robotName` gives "Juniper" and `localAccess`
// "terminal" gives "Files and terminal".
constexpr const char* paired_config =
    R"({"server":"https://tallowby.com","token":"t0k","deviceId":"d1","robotName":"Juniper","localAccess":"terminal"})";

// Replaces the whole file and creates missing directories, so a test can write into the Bridge's
// home before anything else has made it. The temporary stream closes at the end of its statement,
// so the text is on disk when the code under test reads it.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Bridge : public ShellTest {
 protected:
  // Starts unpaired, with an executable of exactly the smallest accepted size. `HOME` points into
  // the temporary directory, which keeps the default Bridge home there too. The resources path
  // must be set before `install_executable` uses it.
  Bridge() {
    home_ = temp_root_ / "home";
    processes_.resources = temp_root_ / "resources";
    processes_.environment = {{"HOME", home_.string()}};
    bridge_home_ = home_ / ".tallowby";
    install_executable(bridge::smallest_executable);
  }

  // The file has no real content: it is emptied and then stretched to `size`, because the length
  // is what these tests vary. The inner block closes the stream before the resize, and truncating
  // first lets a loop install another size over the last one.
  void install_executable(std::uintmax_t size) {
    fs::create_directories(processes_.resources);
    const auto path = processes_.resources / "tallowby-bridge";
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    fs::resize_file(path, size);
  }
  void pair() { write_file(bridge_home_ / "bridge.json", paired_config); }
  void log(std::string_view text) { write_file(bridge_home_ / "bridge-app.log", text); }

  // Empty until the shell has decided something, which is different from each of the states a
  // decision can give.
  std::optional<core::HostedBridge> state() { return shell().bridge()->state; }
  std::optional<std::uint32_t> child() { return shell().bridge()->child; }
  void start() {
    bridge::start(shell());
    runtime_.run_until_idle();
  }
  // Tray texts of the Bridge's block as the menu shows them.
  std::vector<std::string> rows() {
    // An item without text gives an empty string, which is why the expected lists end in "".
    std::vector<std::string> texts;
    for (const auto& item : menu::render(bridge::menu_rows(shell()))) texts.push_back(item.text);
    return texts;
  }

  // `bridge_home_` is the default place under `HOME`; it does not follow `TALLOWBY_BRIDGE_CONFIG`
  // when a test sets that.
  fs::path home_, bridge_home_;
};

TEST_F(Bridge, StartDecidesFromTheExecutableTheConfigurationAndThePauseMarker) {
  struct Case {
    const char* name;
    std::uintmax_t size;
    bool paired, paused;
    core::HostedBridge expected;
  };
  // Each row differs from the one before in a single condition, so a wrong result points at that
  // condition. The size limit is inclusive: 1 MiB less one byte is Unavailable although paired,
  // while exactly 1 MiB runs.
  const Case cases[] = {
      {"one byte short of 1 MiB counts as missing", bridge::smallest_executable - 1, true, false, core::Unavailable{}},
      {"not paired", bridge::smallest_executable, false, false, core::NotSetUp{}},
      {"paused from the menu", bridge::smallest_executable, true, true, core::Paused{}},
      {"exactly 1 MiB runs", bridge::smallest_executable, true, false, core::Running{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the configuration and the pause marker of the previous case, which would otherwise
    // decide this one. The new shell has no remembered state, and clearing the recorded children
    // makes the count below belong to this case.
    fs::remove_all(bridge_home_);
    install_executable(c.size);
    if (c.paired) pair();
    if (c.paused) write_file(bridge_home_ / "desktop-paused", "x");
    restart_shell();
    processes_.children.clear();
    start();
    EXPECT_EQ(state(), c.expected);
    EXPECT_EQ(processes_.children.size(), std::holds_alternative<core::Running>(c.expected) ? 1u : 0u);
  }
}

TEST_F(Bridge, TheChildRunsStartWithTheHostVariableAndAppendsToTheLog) {
  pair();
  // Written before the start, so an unchanged file afterwards shows that starting neither emptied
  // nor rewrote it.
  log("an earlier run\n");
  start();
  ASSERT_EQ(processes_.children.size(), 1u);
  const auto& spec = processes_.children[0].spec;
  EXPECT_EQ(spec.program, processes_.resources / "tallowby-bridge");
  EXPECT_THAT(spec.arguments, ElementsAre("start"));
  EXPECT_THAT(spec.environment, ElementsAre(Pair("TALLOWBY_BRIDGE_HOST", "Tallowby")));
  EXPECT_EQ(spec.output_log, bridge_home_ / "bridge-app.log");
  EXPECT_EQ(read_file(bridge_home_ / "bridge-app.log"), "an earlier run\n") << "never truncated";
  EXPECT_EQ(child(), processes_.children[0].pid);
  // The first child of a shell has generation 1. Exit reports carry this number, which lets a
  // report be matched to the child it is about.
  EXPECT_EQ(shell().bridge()->generation, 1u);
}

TEST_F(Bridge, TheConfigurationVariableMovesTheHome) {
  // Set but empty: as if unset.
  processes_.environment["TALLOWBY_BRIDGE_CONFIG"] = "";
  EXPECT_EQ(bridge::bridge_home(shell()), bridge_home_);
  // A file that cannot be read: not paired, and the default file is not tried.
  pair();
  // The home is the directory of the named file even when neither exists: `elsewhere/missing.json`
  // gives `elsewhere`.
  processes_.environment["TALLOWBY_BRIDGE_CONFIG"] = (temp_root_ / "elsewhere" / "missing.json").string();
  EXPECT_EQ(bridge::bridge_home(shell()), temp_root_ / "elsewhere");
  start();
  EXPECT_EQ(state(), core::HostedBridge{core::NotSetUp{}});
  // A bare file name has no directory: no home at all.
  processes_.environment["TALLOWBY_BRIDGE_CONFIG"] = "bridge.json";
  EXPECT_EQ(bridge::bridge_home(shell()), std::nullopt);
  processes_.environment.clear();
  EXPECT_EQ(bridge::bridge_home(shell()), std::nullopt) << "no HOME";
}

TEST_F(Bridge, ASpawnFailureIsShownAndStartRobotAgainRetries) {
  pair();
  // Every start fails until this is reset. The text shown is a fixed beginning followed by this
  // error.
  processes_.start_error = "No such file or directory";
  start();
  EXPECT_EQ(state(), core::HostedBridge{core::Stopped{"Could not start the Bridge: No such file or directory"}});
  EXPECT_THAT(rows(), Contains("Start Robot Again"));
  processes_.start_error.reset();
  // The same action id serves "Start Robot Again" after a failure and "Resume Robot" after a
  // pause.
  menus::handle(shell(), "bridge-resume");
  runtime_.run_until_idle();
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
}

// Three facts decide: whether the process in the status file is alive, which host the file names,
// and which program that process runs. A live Bridge without this application's host name is left
// running and no child is spawned. One with host "Tallowby" is a leftover and is terminated before
// a new child runs, but only if its program is still a Bridge, since an id may have passed to an
// unrelated process.
TEST_F(Bridge, AnotherBridgeIsLeftAloneAndALeftoverChildIsReplaced) {
  pair();
  struct Case {
    const char* name;
    const char* status;
    const char* executable;
    std::optional<core::HostedBridge> expected_state;  // nothing: this application's own child
    bool terminated;
  };
  // The program's file name is compared without regard to letter case, so `/opt/x/TALLOWBY-Bridge`
  // is recognised. Linux adds " (deleted)" to the path of a running program whose file was removed
  // or replaced, and that ending must not hide a leftover child.
  const Case cases[] = {
      {"terminal Bridge", R"({"pid": 77})", "/usr/bin/tallowby-bridge", core::Elsewhere{false}, false},
      {"background Bridge", R"({"pid": 77, "service": true, "host": "systemd"})", "/usr/bin/tallowby-bridge",
       core::Elsewhere{true}, false},
      {"leftover child, name in other letter case", R"({"pid": 77, "host": "Tallowby"})", "/opt/x/TALLOWBY-Bridge",
       std::nullopt, true},
      {"a process that reused the id", R"({"pid": 77, "host": "Tallowby"})", "/usr/bin/vim", std::nullopt, false},
      {"leftover child whose program was replaced since", R"({"pid": 77, "host": "Tallowby"})",
       "/opt/x/tallowby-bridge (deleted)", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_shell();
    processes_.children.clear();
    processes_.terminated.clear();
    // The live processes outside this shell, by id. Process 77 exists in every case; only its
    // program differs.
    processes_.others = {{77, c.executable}};
    write_file(bridge_home_ / "bridge-status.json", c.status);
    start();
    if (c.expected_state) {
      EXPECT_EQ(state(), c.expected_state);
      EXPECT_THAT(processes_.children, IsEmpty());
    } else {
      EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
      EXPECT_EQ(processes_.children.size(), 1u);
    }
    // Comparing the whole list also catches the termination of a process other than 77.
    EXPECT_EQ(processes_.terminated, c.terminated ? std::vector<std::int32_t>{77} : std::vector<std::int32_t>{});
  }
  // A dead process named in the status file is no Bridge at all.
  restart_shell();
  processes_.children.clear();
  // The status file of the last case still names 77, which now no longer exists.
  processes_.others.clear();
  start();
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
}

TEST_F(Bridge, AFailureWithin20SecondsShowsTheLastLogLineAndALaterOneRestartsAfter5Seconds) {
  pair();
  struct Case {
    const char* name;
    // How long the child lives before its end is reported; below 20 seconds a failure is shown
    // instead of being retried.
    milliseconds run;
    // False means ended by a signal. The exit code then says nothing: the case killed after 25 s
    // has code 0 and still counts as a failure.
    bool normal;
    int code;
    std::string log;
    core::HostedBridge expected;
    bool restarted;
  };
  // Far more text than the last lines, then an error line followed by blank ones. Blank lines are
  // skipped from the end and the "[12:00:01 ERROR] " prefix is dropped, which leaves "token
  // expired".
  const std::string long_log = std::string(10000, 'x') + "\n[12:00:01 ERROR] token expired\n\n   \n";
  // A bracketed prefix goes only when a blank follows it, so "[x]y" stays whole. With 5000 blanks
  // at the end, "line" is not found, so the search covers a bounded tail and falls back to the
  // general text. At 19999 ms a crash stays stopped, at 20 s it is restarted; a clean exit is not
  // restarted however long the run was.
  const Case cases[] = {
      {"crash at 19.9 s", milliseconds(19999), true, 3, long_log, core::Stopped{"token expired"}, false},
      {"killed at once, no bracket", milliseconds(0), false, 0, "early\nport 9 in use\n", core::Stopped{"port 9 in use"},
       false},
      {"bracket not followed by a blank", seconds(1), true, 1, "[x]y\n", core::Stopped{"[x]y"}, false},
      {"nothing but blanks in the tail", seconds(1), true, 1, "line\n" + std::string(5000, ' '),
       core::Stopped{"The Bridge stopped"}, false},
      {"crash at 20 s", seconds(20), true, 3, "[t] whatever\n", core::Stopped{"Restarting the Bridge\u2026"}, true},
      {"killed after 25 s", seconds(25), false, 0, "", core::Stopped{"Restarting the Bridge\u2026"}, true},
      {"clean exit after a day", std::chrono::hours(24), true, 0, "bye\n", core::Stopped{"The Bridge stopped"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart_shell();
    processes_.children.clear();
    std::error_code ec;
    // The old log goes before the start and the new text comes after it, so all of it counts as
    // output of this run.
    fs::remove(bridge_home_ / "bridge-app.log", ec);
    start();
    ASSERT_EQ(processes_.children.size(), 1u);
    log(c.log);  // as the child writes it
    runtime_.advance(std::chrono::duration_cast<milliseconds>(c.run));
    processes_.end_child(0, c.normal, c.code);
    runtime_.run_until_idle();
    EXPECT_EQ(state(), c.expected);
    EXPECT_EQ(child(), std::nullopt);
    // 4900 ms and then 100 ms more make exactly 5 s, so the restart may come neither earlier nor
    // later.
    runtime_.advance(milliseconds(4900));
    EXPECT_EQ(processes_.children.size(), 1u) << "nothing before 5 s";
    runtime_.advance(milliseconds(100));
    EXPECT_EQ(processes_.children.size(), c.restarted ? 2u : 1u);
    if (c.restarted) {
      EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
    }
  }
}

TEST_F(Bridge, AQuickSilentCrashShowsNoLineOfAnEarlierRun) {
  pair();
  // Present before the start, so it lies ahead of the point in the log from which this run's
  // output counts.
  log("[09:00:00 ERROR] token expired\n");  // an earlier run's last words
  start();
  processes_.end_child(0, false, 0);  // killed at once, having written nothing
  runtime_.run_until_idle();
  EXPECT_EQ(state(), core::HostedBridge{core::Stopped{"The Bridge stopped"}});

  // The next run's own line is shown, not the earlier one's.
  bridge::start(shell());
  runtime_.run_until_idle();
  ASSERT_EQ(processes_.children.size(), 2u);
  {
    // Appends, as a child would. The `log` helper would replace the file and lose the earlier line
    // this test needs to remain there.
    std::ofstream(bridge_home_ / "bridge-app.log", std::ios::app) << "[09:01:00 ERROR] port 9 in use\n";
  }
  processes_.end_child(1, true, 1);
  runtime_.run_until_idle();
  EXPECT_EQ(state(), core::HostedBridge{core::Stopped{"port 9 in use"}});
}

TEST_F(Bridge, APauseDuringACleanExitStaysPaused) {
  pair();
  start();
  runtime_.advance(seconds(30));
  // The pause arrives while the exit report reads the Bridge's files.
  processes_.others = {{77, "/usr/bin/vim"}};
  write_file(bridge_home_ / "bridge-status.json", R"({"pid": 77})");
  processes_.during_alive = [&] {
    processes_.during_alive = nullptr;
    bridge::pause(shell());
  };
  processes_.end_child(0, true, 0);
  runtime_.run_until_idle();
  EXPECT_EQ(state(), core::HostedBridge{core::Paused{}});
}

TEST_F(Bridge, ACleanExitWithoutConfigurationIsNotSetUp) {
  pair();
  start();
  // The configuration goes while the child runs. A clean exit looks at it again and reports
  // NotSetUp, where with the file in place it would report Stopped.
  fs::remove(bridge_home_ / "bridge.json");
  processes_.end_child(0, true, 0);
  runtime_.run_until_idle();
  EXPECT_EQ(state(), core::HostedBridge{core::NotSetUp{}});
}

TEST_F(Bridge, PauseStopsTheChildAndItsExitKeepsPausedAndResumeStartsANewOne) {
  pair();
  start();
  menus::handle(shell(), "bridge-pause");
  runtime_.run_until_idle();
  EXPECT_THAT(processes_.terminated, ElementsAre(static_cast<std::int32_t>(processes_.children[0].pid)));
  EXPECT_EQ(read_file(bridge_home_ / "desktop-paused"), "Paused from the Tallowby menu bar item.\n");
  // A child killed after 30 s would normally be restarted 5 s later. The 10 s after its end pass
  // that delay, so a single child proves that the pause holds the restart back.
  runtime_.advance(seconds(30));
  processes_.end_child(0, false, 0);
  runtime_.advance(seconds(10));
  EXPECT_EQ(state(), core::HostedBridge{core::Paused{}});
  EXPECT_EQ(child(), std::nullopt);
  EXPECT_EQ(processes_.children.size(), 1u);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Juniper is paused on this PC", "Resume Robot", ""}));

  menus::handle(shell(), "bridge-resume");
  runtime_.run_until_idle();
  EXPECT_FALSE(fs::exists(bridge_home_ / "desktop-paused"));
  EXPECT_EQ(processes_.children.size(), 2u);
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
}

TEST_F(Bridge, AnExitReportOfAnEarlierChildChangesNothing) {
  pair();
  start();
  bridge::pause(shell());
  processes_.end_child(0, true, 0);
  bridge::resume(shell());
  runtime_.run_until_idle();
  ASSERT_EQ(processes_.children.size(), 2u);
  // Reports the end of generation 1 while the second child is current. If it were taken for the
  // current child, a failure after 1 s would show Stopped and clear the child id.
  bridge::exited(shell(), 1, seconds(1), false, 0);
  runtime_.run_until_idle();
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
  EXPECT_EQ(child(), processes_.children[1].pid);
}

// While the paused child is still alive, resuming spawns nothing, so two Bridges do not run side
// by side. The wish to run is kept, and the child's clean exit, which would otherwise leave the
// Bridge stopped, then starts the next one.
TEST_F(Bridge, AResumeBeforeThePausedChildHasEndedStartsANewOneOnceItHas) {
  pair();
  start();
  bridge::pause(shell());
  bridge::resume(shell());
  runtime_.run_until_idle();
  EXPECT_EQ(processes_.children.size(), 1u) << "the paused child still runs";
  processes_.end_child(0, true, 0);
  runtime_.run_until_idle();
  EXPECT_EQ(processes_.children.size(), 2u);
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
}

TEST_F(Bridge, ExitsWhileQuittingForGoodChangeNothingButAKeepRunningQuitRestarts) {
  for (const bool stay_running : {false, true}) {
    SCOPED_TRACE(stay_running ? "keep-running quit" : "full quit");
    restart_shell();
    processes_.children.clear();
    pair();
    start();
    {
      // `quitting` is set in both rounds, so `stay_running` alone makes the difference. The block
      // ends the handle before the clock moves, so it is not held while the exit is processed.
      auto lifecycle = shell().lifecycle();
      lifecycle->quitting = true;
      lifecycle->stay_running = stay_running;
    }
    runtime_.advance(seconds(30));
    processes_.end_child(0, false, 0);
    // One second past the restart delay, and the 30 s run above is long enough to earn a restart.
    runtime_.advance(seconds(6));
    EXPECT_EQ(processes_.children.size(), stay_running ? 2u : 1u);
  }
}

// The decision to start was right when it was made but is outdated once the child exists. The
// start must therefore check again after spawning, terminate the new child and not record it.
TEST_F(Bridge, AChildStartedWhileThePauseOrTheEndCameIsEndedAtOnce) {
  const struct {
    const char* name;
    std::function<void(Shell&)> meanwhile;
  } cases[] = {
      {"the shell stops", [](Shell& shell) { bridge::stop(shell); }},
      {"the user pauses", [](Shell& shell) { bridge::pause(shell); }},
      {"a quit for good", [](Shell& shell) { shell.lifecycle()->quitting = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart_shell();
    processes_.children.clear();
    processes_.terminated.clear();
    std::error_code ec;
    // The pausing case leaves this marker behind, and the next case would then be paused before it
    // spawned anything.
    fs::remove(bridge_home_ / "desktop-paused", ec);
    pair();
    // Arrives while the start is spawning the child, on another thread in the application.
    processes_.before_start = [&] {
      processes_.before_start = nullptr;
      c.meanwhile(shell());
    };
    start();
    ASSERT_EQ(processes_.children.size(), 1u);
    EXPECT_THAT(processes_.terminated, ElementsAre(static_cast<std::int32_t>(processes_.children[0].pid)));
    EXPECT_EQ(child(), std::nullopt);
    processes_.end_child(0, false, 0);
    runtime_.advance(seconds(10));
    EXPECT_EQ(processes_.children.size(), 1u) << "started again";
  }
}

TEST_F(Bridge, PauseResumeAndAQuitForGoodStartNoChildMidQuit) {
  pair();
  start();
  bridge::pause(shell());
  bridge::resume(shell());
  runtime_.run_until_idle();
  shell().lifecycle()->quitting = true;
  // The resume above waits for this end to start a new child. The quit came first, so the waiting
  // start must be dropped.
  processes_.end_child(0, true, 0);
  runtime_.advance(seconds(10));
  EXPECT_EQ(processes_.children.size(), 1u) << "a child started during the quit";
}

TEST_F(Bridge, StopAtTheEndTerminatesTheChildAndNothingStartsAfterIt) {
  pair();
  start();
  runtime_.advance(seconds(30));
  bridge::stop(shell());
  EXPECT_THAT(processes_.terminated, ElementsAre(static_cast<std::int32_t>(processes_.children[0].pid)));
  processes_.end_child(0, false, 0);
  runtime_.advance(seconds(10));
  EXPECT_EQ(processes_.children.size(), 1u);
  // Stopping is final for this shell: even a direct start is refused.
  bridge::start(shell());
  EXPECT_EQ(processes_.children.size(), 1u);
}

TEST_F(Bridge, AStartAskedForDuringAStartNeverSpawnsASecondChild) {
  pair();
  // Another thread's start arrives while this one spawns, before the child is recorded: it runs
  // again after this one, and then finds the child.
  int nested = 0;
  processes_.before_start = [&] {
    // The counter keeps the hook from calling itself without end. It also counts spawn attempts: a
    // nested start that spawned by itself would fire the hook again and make it 2.
    if (nested++ == 0) bridge::start(shell());
  };
  start();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(processes_.children.size(), 1u);
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
  // And later starts still run.
  bridge::pause(shell());
  processes_.end_child(0, true, 0);
  bridge::resume(shell());
  runtime_.run_until_idle();
  EXPECT_EQ(processes_.children.size(), 2u);
}

TEST_F(Bridge, RowsFollowTheStateAndTheStatusFile) {
  pair();
  EXPECT_THAT(rows(), IsEmpty()) << "not yet known";
  start();
  EXPECT_EQ(rows(), (std::vector<std::string>{"Juniper can use this PC \u00B7 Files and terminal",
                                              "Pause Robot on This PC", ""}));
  write_file(bridge_home_ / "bridge-status.json",
             R"({"pid": 4000, "host": "Tallowby", "missingPermissions": ["screenRecording"], "permissionApp": "X"})");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Juniper can use this PC \u00B7 Files and terminal",
                                              "Turn On Screen Recording\u2026", "Pause Robot on This PC", ""}));
  // Without the host name the missing permission is ignored, which leaves the title, the pause row
  // and the closing empty item.
  write_file(bridge_home_ / "bridge-status.json", R"({"pid": 4000, "missingPermissions": ["screenRecording"]})");
  EXPECT_EQ(rows().size(), 3u) << "a status file of another host adds nothing";

  // The tray's own menu carries the block.
  ASSERT_EQ(tray::install(shell()), std::nullopt);
  runtime_.run_until_idle();
  ASSERT_FALSE(platform_.tray_menus.empty());
  bool found = false;
  // Looks at the newest menu, since the tray may have been given several.
  for (const auto& item : platform_.tray_menus.back()) found |= item.id == "bridge-pause" && item.enabled;
  EXPECT_TRUE(found);

  bridge::set_state(shell(), core::NotSetUp{});
  runtime_.run_until_idle();
  EXPECT_EQ(rows(), (std::vector<std::string>{"Let Your Robot Use This PC\u2026", ""}));
}

TEST_F(Bridge, ThePermissionsRowRunsTheBridgesPermissionsCommand) {
  pair();
  start();
  menus::handle(shell(), "bridge-permissions");
  runtime_.run_until_idle();
  ASSERT_EQ(processes_.commands.size(), 1u);
  EXPECT_THAT(processes_.commands[0].arguments, ElementsAre("permissions"));
  // A one-off command is told its host in the same way as the long-running child.
  EXPECT_THAT(processes_.commands[0].environment, ElementsAre(Pair("TALLOWBY_BRIDGE_HOST", "Tallowby")));
}

// Adds a systemd user unit, the login job that may already run the Bridge when the application
// starts.
class TakeBack : public Bridge {
 protected:
  void install_unit(const std::string& exec_start) {
    write_file(home_ / ".config/systemd/user/app.tallowby.bridge.service",
               "[Unit]\nDescription=Bridge\n\n[Service]\nExecStart=" + exec_start + " start\n");
  }
};

TEST_F(TakeBack, ALoginJobRunningThisBridgeIsRemovedAndTheApplicationRunsIt) {
  pair();
  // In a unit file, a leading "-" on the command tells systemd to ignore its failure. It is not
  // part of the path and must be set aside before the path is compared with the application's own
  // Bridge.
  install_unit("-" + (processes_.resources / "tallowby-bridge").string());
  bridge::start_at_launch(shell());
  // Set before the queued work runs, so the move is visible while the removal is still under way.
  EXPECT_EQ(state(), core::HostedBridge{core::Moving{}});
  runtime_.run_until_idle();
  ASSERT_EQ(processes_.commands.size(), 1u);
  EXPECT_THAT(processes_.commands[0].arguments, ElementsAre("uninstall"));
  // The login job kept the Bridge available, so after its removal the application takes over by
  // staying running itself.
  EXPECT_TRUE(keep_running::is_on(data_dir_));
  EXPECT_THAT(platform_.dialogs, IsEmpty());
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});
}

TEST_F(TakeBack, AFailedRemovalIsToldAndTheApplicationStillDecides) {
  pair();
  install_unit(processes_.resources.string() + "/tallowby-bridge");
  // The message keeps the last three lines that are not blank, taken across both output texts: of
  // one, two, three, four it shows two, three, four.
  processes_.answers["uninstall"] = {platform::CommandOutput{"one\ntwo\n", "three\nfour\n\n", false, 1}};
  bridge::start_at_launch(shell());
  runtime_.run_until_idle();
  ASSERT_EQ(platform_.dialogs.size(), 1u);
  EXPECT_EQ(platform_.dialogs[0].spec.title, "Could not move the Bridge into Tallowby");
  EXPECT_EQ(platform_.dialogs[0].spec.message, "two\nthree\nfour");
  // The login job may still be there after a failed removal, so keeping the application running is
  // not turned on.
  EXPECT_FALSE(keep_running::is_on(data_dir_));
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});

  restart_shell();
  // Here the command could not be run at all, so there is no output to quote and the error itself
  // is shown. Dialogs recorded before the restart remain, which makes this one the second.
  processes_.answers["uninstall"] = {Error{"Permission denied"}};
  bridge::start_at_launch(shell());
  runtime_.run_until_idle();
  ASSERT_EQ(platform_.dialogs.size(), 2u);
  EXPECT_EQ(platform_.dialogs[1].spec.message, "Could not run the Bridge: Permission denied");
}

TEST_F(TakeBack, AnotherProgramInTheUnitOrTheConfigurationVariableSkipsTheTakeBack) {
  pair();
  // Same file name in another directory: the whole path must match, or the job belongs to a
  // different installation.
  install_unit("/usr/local/bin/tallowby-bridge");
  bridge::start_at_launch(shell());
  runtime_.run_until_idle();
  EXPECT_THAT(processes_.commands, IsEmpty());
  EXPECT_EQ(state(), core::HostedBridge{core::Running{}});

  restart_shell();
  install_unit((processes_.resources / "tallowby-bridge").string());
  // The unit now matches, so the variable alone causes the skip. It even names the default file,
  // so being set is enough.
  processes_.environment["TALLOWBY_BRIDGE_CONFIG"] = (bridge_home_ / "bridge.json").string();
  bridge::start_at_launch(shell());
  runtime_.run_until_idle();
  EXPECT_THAT(processes_.commands, IsEmpty());
}

}  // namespace
}  // namespace tallowby::desktop::testing
