/*
 * Runs real shell children through a LinuxProcesses object that each test builds afresh, and
 * checks both ways of using it. Commands go through run, which blocks and returns output, status
 * and a timed-out flag, until end_commands kills what is running and refuses what follows.
 * Longer-lived children go through start_child, which returns a process id at once and reports the
 * end later through a callback on another thread. Promises and atomics carry those reports back to
 * the test thread, and waits have deadlines so that a failure cannot hang the suite.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <atomic>
#include <sstream>

#include "desktop/platform/linux/processes.h"

namespace tallowby::desktop::platform::os {
namespace {

namespace fs = std::filesystem;

class Processes : public ::testing::Test {
 protected:
  Processes() {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and dir_ can
    // be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "tallowby-processes-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
  }
  ~Processes() override { fs::remove_all(dir_); }

  static ChildSpec shell(const std::string& script) {
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", script};
    return spec;
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  LinuxProcesses processes_{{{"PATH", "/usr/bin:/bin"}, {"KEPT", "1"}}, "/nonexistent"};
};

TEST_F(Processes, ACommandsOutputsStatusAndEnvironmentAreItsOwn) {
  // KEPT comes from the fixture's base environment and ADDED from the spec, so "out 1 yes" shows
  // the two are merged. The read meets end of file at once and leaves line empty, which gives
  // "in:" with nothing after it.
  auto spec = shell("echo \"out $KEPT $ADDED\"; echo err >&2; read line; echo \"in:$line\"; exit 3");
  spec.environment = {{"ADDED", "yes"}};
  const auto ran = processes_.run(spec, std::chrono::seconds(30));
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->standard_output, "out 1 yes\nin:\n") << "standard input is the null device";
  EXPECT_EQ(ran->standard_error, "err\n");
  EXPECT_FALSE(ran->success);
  EXPECT_EQ(ran->code, 3);

  // A program that cannot be started is an error of run itself, while a program that starts and
  // exits with 3 is still an ok result.
  ChildSpec missing;
  missing.program = dir_ / "no-such-program";
  const auto failed = processes_.run(missing, std::chrono::seconds(30));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory");
}

// A command past its limit, and every command when the application ends, is killed with its whole
// group, even while a process that left the group still holds its output open.
TEST_F(Processes, ACommandPastItsLimitOrAtTheEndIsKilledWithItsGroup) {
  const fs::path pids = dir_ / "pids";
  // The background sleep 30 stays in the shell's group and records its id through $!. The setsid
  // one moves to a new session but inherits the output, holding it open for 3 seconds. The final
  // wait keeps the shell alive past the 300 ms limit.
  auto hung = shell("echo started; sleep 30 & echo $! > '" + pids.string() +
                    "'; setsid sleep 3 & wait");
  const auto ran = processes_.run(hung, std::chrono::milliseconds(300));
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran->timed_out);
  EXPECT_FALSE(ran->success);
  // After a death by signal, code holds the signal number, here 9; after an ordinary exit it holds
  // the exit status.
  EXPECT_EQ(ran->code, SIGKILL);
  EXPECT_EQ(ran->standard_output, "started\n");
  const int member = std::stoi(read(pids));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Signal 0 delivers nothing and only tests whether the id exists. A killed process keeps its id
  // until its new parent reaps it, so the check is repeated for up to 5 seconds.
  while (::kill(member, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(::kill(member, 0), 0) << "the group's other process is gone too";

  std::future<Result<CommandOutput>> running =
      std::async(std::launch::async, [&] { return processes_.run(shell("sleep 30"), std::chrono::minutes(10)); });
  // The command must be running before end_commands is called, otherwise run would be refused and
  // the ok check below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  processes_.end_commands();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "ended at once";
  const auto ended = running.get();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_FALSE(ended->success);
  EXPECT_FALSE(ended->timed_out);

  // end_commands lasts for the life of the object, so this has to be the last step of the test.
  const auto refused = processes_.run(shell("true"), std::chrono::seconds(30));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the application is quitting");
}

TEST_F(Processes, AChildRunsInItsOwnGroupAppendsToItsLogAndReportsItsEnd) {
  const fs::path log = dir_ / "log";
  std::ofstream(log) << "before\n";
  // The first output line pairs the shell's id with field 5 of its stat entry, the process group;
  // "812 812" means it leads its own group. exec then turns the shell into sleep under the same
  // id, which is why executable_of ends in /sleep.
  auto spec = shell("echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\"; echo oops >&2; exec sleep 30");
  spec.output_log = log;
  std::promise<ChildExit> ended;
  const auto pid = processes_.start_child(spec, [&](ChildExit exit) { ended.set_value(exit); });
  ASSERT_TRUE(pid.ok()) << pid.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // oops is written after the line with the ids, so once it shows up both streams have reached the
  // log.
  while (read(log).find("oops") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string text = read(log);
  EXPECT_THAT(text, ::testing::StartsWith("before\n")) << "appended, never truncated";
  EXPECT_THAT(text, ::testing::HasSubstr(std::to_string(pid.value()) + " " + std::to_string(pid.value())));
  EXPECT_NE(::getpgid(static_cast<pid_t>(pid.value())), ::getpgrp());
  EXPECT_TRUE(processes_.alive(static_cast<std::int32_t>(pid.value())));
  EXPECT_THAT(processes_.executable_of(static_cast<std::int32_t>(pid.value())), ::testing::Optional(::testing::EndsWith("/sleep")));

  processes_.terminate(static_cast<std::int32_t>(pid.value()));
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ChildExit exit = future.get();
  EXPECT_TRUE(exit.waited);
  EXPECT_FALSE(exit.normal) << "ended by a signal";
  // Reaped once the report has returned.
  const auto reaped_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processes_.alive(static_cast<std::int32_t>(pid.value())) && std::chrono::steady_clock::now() < reaped_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(processes_.alive(static_cast<std::int32_t>(pid.value())));
}

TEST_F(Processes, AfterDetachNoExitIsReported) {
  std::atomic<bool> reported = false;
  const auto pid = processes_.start_child(shell("exit 0"), [&](ChildExit) { reported = true; });
  ASSERT_TRUE(pid.ok());
  processes_.detach();
  // A report that must not come cannot be waited for, so the test allows time for one to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(reported);
}

TEST_F(Processes, TheEndIsReportedBeforeTheChildIsReapedSoItsIdIsNoOneElses) {
  std::promise<char> state_during_report;
  std::atomic<int> child_pid{0};
  // The 0.3 second sleep lets the test thread store child_pid before the callback reads it, since
  // the id is known only when start_child returns.
  const auto pid = processes_.start_child(shell("sleep 0.3; exit 0"), [&](ChildExit) {
    // The ended child still holds its id, as a zombie of this process: a signal sent now reaches
    // it or nobody, never a process that reused the id.
    std::ifstream stat("/proc/" + std::to_string(child_pid.load()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The line looks like "812 (sh) Z 1 ...". The name may itself hold spaces or parentheses, so
    // the search starts from the last one, and the state letter is two characters on. The '?'
    // still fulfils the promise when the entry cannot be read.
    const auto close = text.rfind(')');
    state_during_report.set_value(close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?');
  });
  ASSERT_TRUE(pid.ok());
  child_pid = static_cast<int>(pid.value());
  auto reported = state_during_report.get_future();
  ASSERT_EQ(reported.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reported.get(), 'Z');
  // Reaped once the report has returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A zombie keeps its /proc entry, so the entry disappears only when the child is reaped.
  while (fs::exists("/proc/" + std::to_string(child_pid.load())) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child_pid.load())));
}

TEST_F(Processes, ACleanExitCarriesItsStatus) {
  std::promise<ChildExit> ended;
  ASSERT_TRUE(processes_.start_child(shell("exit 7"), [&](ChildExit exit) { ended.set_value(exit); }).ok());
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ChildExit exit = future.get();
  EXPECT_TRUE(exit.normal);
  EXPECT_EQ(exit.code, 7);
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
