// Computer audio on a real, headless PipeWire (started around this program by
// tests/e2e/e2e_harness/pipewire.py): tone players made with sox, captures checked by frequency.
#include "desktop/platform/linux/pipewire/pipewire_audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/sources.h"
#include "desktop/platform/linux/pipewire/graph.h"

extern char** environ;

namespace tallowby::desktop::platform::pipewire {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a program with its output discarded; returns its process id, or -1 when posix_spawnp's
// return value is an error. `argv` must not be empty, since args[0] is the program. A name without
// a slash, such as "sox", is looked up on PATH.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// True only if the program started, ended by itself and returned 0. A failed start stops before
// waitpid, where -1 would mean any child.
bool run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process outside this program's process tree: its parent exits at once, so it is re-parented
// away from us, as another application on the desktop would be.
pid_t spawn_detached(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t pid = spawn(argv);
    (void)!write(pipe_fds[1], &pid, sizeof pid);
    // _exit leaves out the exit handlers and the buffered output that fork copied from the test
    // program, which would otherwise run or be printed twice.
    _exit(0);
  }
  // With our write end still open, a middle process that died before writing would leave the read
  // waiting for ever. Closed, the read ends short and the id becomes -1, the same value a failed
  // spawn sends.
  close(pipe_fds[1]);
  pid_t pid = -1;
  if (read(pipe_fds[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  close(pipe_fds[0]);
  waitpid(middle, nullptr, 0);
  return pid;
}

// Owns one running player and kills it when destroyed, so a test that returns early on a failed
// assertion leaves no tone behind for the next. `ours` decides whether it belongs to this
// program's process tree, and so whether it should count as this application's own sound.
class Player {
 public:
  Player(const std::vector<std::string>& argv, bool ours) : pid_(ours ? spawn(argv) : spawn_detached(argv)), ours_(ours) {}
  ~Player() { stop(); }
  void stop() {
    // More than a guard against a second stop: kill with -1, the id of a failed start, would
    // signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Only a direct child can be waited for; a detached player has another parent to reap it.
    if (ours_) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  bool ours_;
};

// Collects what a capture reports: the left and right channels as floats.
class Recorder final : public AudioCaptureEvents {
 public:
  void samples(std::uint64_t generation, std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    // Each capture in these tests starts with generation 7. The flag only goes from true to false,
    // so one wrong report is still seen at the end.
    generations_ok_ = generations_ok_ && generation == 7;
    ++blocks_;
    min_block_frames_ = std::min(min_block_frames_, bytes.size() / 4);
    // A frame is 4 bytes, left then right, each sample low byte first: 00 40 makes 0x4000, or
    // 16384, which gives about 0.5. The cast restores the sign, as FF FF is 65535 before it and -1
    // after.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      const auto left = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
      const auto right = static_cast<std::int16_t>(bytes[i + 2] | (bytes[i + 3] << 8));
      left_.push_back(left / 32767.0f);
      right_.push_back(right / 32767.0f);
    }
    changed_.notify_all();
  }
  void clients_changed(std::uint64_t generation, std::vector<audio::AudioProcess> processes) override {
    std::lock_guard lock(mutex_);
    ++clients_changed_;
    generations_ok_ = generations_ok_ && generation == 7;
    reported_ = std::move(processes);
    changed_.notify_all();
  }
  void lost(std::uint64_t generation, std::string reason) override {
    std::lock_guard lock(mutex_);
    lost_.push_back(reason);
    generations_ok_ = generations_ok_ && generation == 7;
    changed_.notify_all();
  }

  // Waits until `frames` more frames than now have arrived; false on timeout.
  bool wait_frames(std::size_t frames, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The target is set under the lock the callbacks take, so frames recorded before the call do
    // not count. wait_for lets go of the lock while it sleeps, or no block could come in.
    const std::size_t target = left_.size() + frames;
    return changed_.wait_for(lock, timeout, [&] { return left_.size() >= target; });
  }
  // The first list a report carries that `wanted` accepts, or the last one reported on timeout.
  template <typename Predicate>
  std::vector<audio::AudioProcess> wait_reported(Predicate wanted, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it must not call the recorder's own methods,
    // which would lock it again.
    changed_.wait_for(lock, timeout, [&] { return wanted(reported_); });
    return reported_;
  }
  bool wait_lost(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !lost_.empty(); });
  }

  // The amplitude of a sine at `frequency` in the last `frames` frames of one channel (Goertzel).
  double amplitude(double frequency, std::size_t frames, bool right = false) {
    std::lock_guard lock(mutex_);
    const auto& channel = right ? right_ : left_;
    const std::size_t n = std::min(frames, channel.size());
    const double w = 2 * std::numbers::pi * frequency / 48000;
    double s1 = 0, s2 = 0;
    for (std::size_t i = channel.size() - n; i < channel.size(); ++i) {
      const double s0 = channel[i] + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // For a sine of amplitude A with whole cycles in n frames, the root of the power is A * n / 2,
    // hence the factor 2 / n: 0.5 over 24000 frames gives 6000, and 2 * 6000 / 24000 is 0.5 again.
    // Rounding can take a power near zero below it, so it is clipped before the root.
    return n == 0 ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
  }

  float peak_since(std::size_t start) {
    std::lock_guard lock(mutex_);
    float peak = 0;
    for (std::size_t i = start; i < left_.size(); ++i) peak = std::max({peak, std::abs(left_[i]), std::abs(right_[i])});
    return peak;
  }
  std::size_t frames() {
    std::lock_guard lock(mutex_);
    return left_.size();
  }
  std::size_t blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  std::size_t min_block_frames() {
    std::lock_guard lock(mutex_);
    return min_block_frames_;
  }
  std::size_t clients_changes() {
    std::lock_guard lock(mutex_);
    return clients_changed_;
  }
  std::vector<std::string> lost_reasons() {
    std::lock_guard lock(mutex_);
    return lost_;
  }
  bool generations_ok() {
    std::lock_guard lock(mutex_);
    return generations_ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> left_, right_;
  std::size_t blocks_ = 0;
  // Starts at the largest value so that the first block replaces it. Without a block any minimum
  // would pass, so tests wait for frames before they check it.
  std::size_t min_block_frames_ = SIZE_MAX;
  std::size_t clients_changed_ = 0;
  std::vector<std::string> lost_;
  std::vector<audio::AudioProcess> reported_;
  bool generations_ok_ = true;
};

// Frames at 48000 per second. Tones of 440, 660 and 880 Hz make 220, 330 and 440 whole cycles in
// this span, and whole cycles in half of it too, so a steady tone adds almost nothing at another's
// frequency.
constexpr std::size_t half_second = 24000;

class PipeWireAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* base = std::getenv("TALLOWBY_PIPEWIRE_BASE");
    // The skip itself is decided in SetUp by a second variable, TALLOWBY_PIPEWIRE_PID, so whoever
    // starts the session has to set both.
    if (base == nullptr) return;
    dir_ = fs::path(base) / "players";
    fs::create_directories(dir_);
    for (const auto& [name, frequency] : {std::pair{"440.wav", "440"}, {"660.wav", "660"}, {"880.wav", "880"}}) {
      // Sixty seconds outlast the waits of a test, so a missing tone was left out and did not just
      // end. The peak is about 0.5, far from both limits used below: above 0.2 is heard, below
      // 0.01 is absent.
      ASSERT_TRUE(run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", (dir_ / name).string(), "synth", "60",
                       "sine", frequency, "vol", "0.5"}));
    }
    // A source id begins with the program's name, so each copy gets a name of its own; player-a
    // and player-self are the same program otherwise. pacat is a PulseAudio client, so both kinds
    // of client are covered.
    fs::copy_file("/usr/bin/pw-cat", dir_ / "player-a", fs::copy_options::overwrite_existing);
    fs::copy_file("/usr/bin/pacat", dir_ / "player-b", fs::copy_options::overwrite_existing);
    fs::copy_file("/usr/bin/pw-cat", dir_ / "player-self", fs::copy_options::overwrite_existing);
  }

  void SetUp() override {
    if (std::getenv("TALLOWBY_PIPEWIRE_PID") == nullptr) {
      GTEST_SKIP() << "needs the headless PipeWire session that CTest starts (tests/e2e/e2e_harness/pipewire.py)";
    }
  }

  static std::unique_ptr<Player> player_a() {
    return std::make_unique<Player>(std::vector<std::string>{(dir_ / "player-a").string(), "--playback", "-P",
                                                             "{ application.name = \"Player A\" }",
                                                             (dir_ / "440.wav").string()},
                                    false);
  }
  static std::unique_ptr<Player> player_b() {
    return std::make_unique<Player>(std::vector<std::string>{(dir_ / "player-b").string(), "--client-name=Player B",
                                                             "--file-format=wav", (dir_ / "660.wav").string()},
                                    false);
  }
  // A player in this program's own process tree, as the web engine's processes are the shell's.
  static std::unique_ptr<Player> player_self() {
    return std::make_unique<Player>(std::vector<std::string>{(dir_ / "player-self").string(), "--playback", "-P",
                                                             "{ application.name = \"Own tone\" }",
                                                             (dir_ / "880.wav").string()},
                                    true);
  }

  // A player's source id: its program's name and its process id.
  static std::string id_of(const char* program, const std::unique_ptr<Player>& player) {
    return std::string(program) + ":" + std::to_string(player->pid());
  }

  // The processes once every given application id is listed as playing.
  std::vector<audio::AudioProcess> processes_when_playing(const std::vector<std::string>& ids) {
    std::vector<audio::AudioProcess> processes;
    // A new player needs time to connect and start its stream, so the list is asked for up to 100
    // times, 30 ms apart, at least 3 seconds before giving up. A failed listing is just one more
    // try.
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto listed = audio_.processes();
      if (listed) {
        processes = *listed;
        std::size_t found = 0;
        for (const auto& id : ids) {
          for (const auto& process : processes) {
            if (process.owner && process.owner->bundle_id == id && process.playing) {
              ++found;
              break;
            }
          }
        }
        if (found == ids.size()) return processes;
      }
      std::this_thread::sleep_for(30ms);
    }
    // Fails the test without ending it: the caller goes on with the last list obtained, which may
    // be empty.
    ADD_FAILURE() << "not all of the players were listed as playing";
    return processes;
  }

  PipeWireAudio audio_;
  static inline fs::path dir_;
};

TEST_F(PipeWireAudioTest, ListsEveryOtherApplicationAndMarksThisOnesOwnProcesses) {
  const auto a = player_a();
  const auto b = player_b();
  const auto own = player_self();
  const auto processes =
      processes_when_playing({id_of("player-a", a), id_of("player-b", b), id_of("player-self", own)});

  // The own player was waited for above, so its absence here shows that source_list leaves it out,
  // not that it was late.
  EXPECT_THAT(audio::source_list(processes, std::nullopt),
              ::testing::ElementsAre(audio::AudioSource{id_of("player-a", a), "Player A", true},
                                     audio::AudioSource{id_of("player-b", b), "Player B", true}));
  for (const auto& process : processes) {
    ASSERT_TRUE(process.owner.has_value());
    EXPECT_EQ(process.is_self, process.owner->bundle_id == id_of("player-self", own)) << process.owner->bundle_id;
  }
}

TEST_F(PipeWireAudioTest, EverythingButThisApplicationHearsBothPlayersAndNotItsOwnSound) {
  const auto a = player_a();
  const auto b = player_b();
  const auto own = player_self();
  const auto processes =
      processes_when_playing({id_of("player-a", a), id_of("player-b", b), id_of("player-self", own)});
  // Without a chosen source, tap_processes gives the clients to leave out: our own, here the one
  // of player-self.
  const auto self = audio::tap_processes(processes, std::nullopt);
  ASSERT_EQ(self.size(), 1u);

  // Declared before the capture that reports to it, so it is destroyed after it; the other order
  // would leave the capture with a dangling reference.
  Recorder recorder;
  auto capture = audio_.begin_capture(7, CaptureMode::AllExcept, self, recorder);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(capture.value()->objects(), self);
  // One and a half seconds are awaited but only the last half is measured, so the time taken to
  // link the players at the start does not lower the amplitudes.
  ASSERT_TRUE(recorder.wait_frames(3 * half_second, 5s));

  EXPECT_GT(recorder.amplitude(440, half_second), 0.2);
  EXPECT_GT(recorder.amplitude(660, half_second), 0.2);
  EXPECT_GT(recorder.amplitude(660, half_second, true), 0.2);
  EXPECT_LT(recorder.amplitude(880, half_second), 0.01);
  EXPECT_GE(recorder.min_block_frames(), 1920u);
  EXPECT_TRUE(recorder.generations_ok());
}

TEST_F(PipeWireAudioTest, OneApplicationAloneIsAllThatIsHeardAndNothingArrivesAfterTheEnd) {
  const auto a = player_a();
  const auto b = player_b();
  const auto processes = processes_when_playing({id_of("player-a", a), id_of("player-b", b)});
  // With a chosen source, the same call gives the clients to record instead of those to leave out.
  const auto objects = audio::tap_processes(processes, id_of("player-b", b));
  ASSERT_EQ(objects.size(), 1u);

  Recorder recorder;
  auto capture = audio_.begin_capture(7, CaptureMode::Only, objects, recorder);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(recorder.wait_frames(3 * half_second, 5s));
  EXPECT_GT(recorder.amplitude(660, half_second), 0.2);
  EXPECT_LT(recorder.amplitude(440, half_second), 0.01);

  // Assigning an error destroys the capture the result held. The frame count is taken only after
  // that, so a block handed over while the capture was ending is not held against it.
  capture = Error{"ended"};
  const std::size_t frames = recorder.frames();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(recorder.frames(), frames);
}

TEST_F(PipeWireAudioTest, APlayerThatStartsDuringTheCaptureIsTakenInWithinASecond) {
  const auto a = player_a();
  processes_when_playing({id_of("player-a", a)});
  Recorder recorder;
  auto capture = audio_.begin_capture(7, CaptureMode::AllExcept, {}, recorder);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(recorder.wait_frames(half_second, 5s));
  EXPECT_LT(recorder.amplitude(660, half_second / 2), 0.01);

  // Read before the player starts; later, a quick report could already be in the count and the
  // comparison would miss it.
  const std::size_t changes = recorder.clients_changes();
  const auto b = player_b();
  ASSERT_TRUE(recorder.wait_frames(48000, 3s));  // one second later
  EXPECT_GT(recorder.clients_changes(), changes);
  // The window is the last 12000 frames of the second. A tone that fills part of it measures in
  // proportion, so 0.2 out of 0.5 needs 40 percent, or 4800 frames: the player must be heard from
  // about 0.9 seconds on.
  EXPECT_GT(recorder.amplitude(660, half_second / 2), 0.2);
  EXPECT_GT(recorder.amplitude(440, half_second / 2), 0.2);
}

TEST_F(PipeWireAudioTest, AReportListsAPlayerThatStartsDuringTheCaptureAndMarksOurOwnProcesses) {
  Recorder recorder;
  auto capture = audio_.begin_capture(7, CaptureMode::AllExcept, {}, recorder);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(recorder.wait_frames(4800, 3s));

  const auto b = player_b();
  const auto own = player_self();
  const auto ids = [](const std::vector<audio::AudioProcess>& processes) {
    std::vector<std::string> found;
    // A process without an owner adds a text that matches no player, so the wait goes on until the
    // owners are known, and the loop below can use `owner` unchecked. Sorting takes the list's
    // order out of the comparison.
    for (const auto& process : processes) found.push_back(process.owner ? process.owner->bundle_id : "(no owner)");
    std::sort(found.begin(), found.end());
    return found;
  };
  // Both players, and nothing of the capture's own client and stream.
  std::vector<std::string> players{id_of("player-b", b), id_of("player-self", own)};
  std::sort(players.begin(), players.end());
  const auto reported = recorder.wait_reported([&](const auto& processes) { return ids(processes) == players; }, 5s);
  ASSERT_EQ(ids(reported), players);
  EXPECT_THAT(audio::source_list(reported, std::nullopt),
              ::testing::ElementsAre(::testing::Field(&audio::AudioSource::id, id_of("player-b", b))));
  const auto self = audio::tap_processes(reported, std::nullopt);
  ASSERT_EQ(self.size(), 1u);
  for (const auto& process : reported) {
    EXPECT_EQ(process.is_self, process.owner->bundle_id == id_of("player-self", own)) << process.owner->bundle_id;
  }
  // What a listing of its own finds: the same client leaves the capture out.
  const auto listed = processes_when_playing({id_of("player-b", b), id_of("player-self", own)});
  EXPECT_EQ(audio::tap_processes(listed, std::nullopt), self);
  EXPECT_TRUE(recorder.generations_ok());
}

TEST_F(PipeWireAudioTest, SilenceKeepsTheBlocksComingWhileNothingPlays) {
  Recorder recorder;
  // Only with an empty list names nobody to record, so whatever arrives is silence.
  auto capture = audio_.begin_capture(7, CaptureMode::Only, {}, recorder);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(recorder.wait_frames(half_second, 3s));
  // In the shortest blocks allowed, 1920 frames or 40 ms, 24000 frames make about 13 blocks; five
  // leaves room for an average of 4800 frames.
  EXPECT_GE(recorder.blocks(), 5u);
  EXPECT_GE(recorder.min_block_frames(), 1920u);
  EXPECT_EQ(recorder.peak_since(0), 0.0f);

  // A listing connects a client of its own, which has no streams: no change to tell, or every
  // listing made because of a change would announce the next one.
  ASSERT_TRUE(audio_.processes());
  ASSERT_TRUE(audio_.processes());
  ASSERT_TRUE(recorder.wait_frames(4800, 1s));
  EXPECT_EQ(recorder.clients_changes(), 0u);
}

TEST(PipeWireAudioWithoutDaemon, EveryOperationSaysPipeWireIsNotRunning) {
  const char* before = std::getenv("PIPEWIRE_REMOTE");
  // A copy, since setenv may invalidate what getenv returned. The pointer is only compared with
  // null later, to tell an unset variable from an empty one.
  const std::string saved = before == nullptr ? "" : before;
  setenv("PIPEWIRE_REMOTE", "tallowby-no-such-daemon", 1);
  PipeWireAudio audio;
  Recorder recorder;
  const auto processes = audio.processes();
  const auto capture = audio.begin_capture(7, CaptureMode::AllExcept, {}, recorder);
  // The variable goes back before the assertions, since a failed ASSERT returns at once and would
  // leave later tests looking for a daemon that does not exist.
  if (before == nullptr) {
    unsetenv("PIPEWIRE_REMOTE");
  } else {
    setenv("PIPEWIRE_REMOTE", saved.c_str(), 1);
  }
  ASSERT_FALSE(processes);
  EXPECT_EQ(processes.error(), "PipeWire is not running");
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "PipeWire is not running");
}

TEST_F(PipeWireAudioTest, EndsWithItsTextWhenPipeWireRemovesTheCaptureStream) {
  Recorder recorder;
  auto capture = audio_.begin_capture(7, CaptureMode::AllExcept, {}, recorder);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(run({"pw-cli", "destroy", "tallowby-computer-audio"}));
  ASSERT_TRUE(recorder.wait_lost(3s));
  // Leaves time for a second report, so that the list of exactly one reason fails if the end is
  // told twice.
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(recorder.lost_reasons(), ::testing::ElementsAre("PipeWire stopped the computer audio recording"));
  const std::size_t frames = recorder.frames();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(recorder.frames(), frames) << "blocks after the end";
}

// The decisions over the graph, on records made by hand.
TEST(PipeWireGraph, LinksStereoToStereoAndMonoToBothButNeverMonitorsOrUnknownStreams) {
  // Clients 10 to 12 own nodes 20 to 22, which own ports 30 to 34; each port names its node and
  // each node its client. The capture, node 50, appears only through its input ports. Node 21's
  // last flag is false, as it is not playing, yet it is captured and linked all the same.
  Graph graph;
  graph.clients[10] = ClientRecord{true, AppProps{100, "Stereo", "stereo"}, 0};
  graph.clients[11] = ClientRecord{true, AppProps{101, "Mono", "mono"}, 0};
  graph.clients[12] = ClientRecord{false, AppProps{}, 0};  // its properties are not in yet
  graph.nodes[20] = NodeRecord{10, true, true, true, AppProps{}};
  graph.nodes[21] = NodeRecord{11, true, true, false, AppProps{}};
  graph.nodes[22] = NodeRecord{12, true, true, true, AppProps{}};
  graph.ports[30] = PortRecord{20, true, false, "FL"};
  graph.ports[31] = PortRecord{20, true, false, "FR"};
  graph.ports[32] = PortRecord{20, true, true, "FL"};  // a monitor port
  graph.ports[33] = PortRecord{21, true, false, "MONO"};
  graph.ports[34] = PortRecord{22, true, false, "FL"};
  graph.ports[40] = PortRecord{50, false, false, "FL"};  // the capture node's inputs
  graph.ports[41] = PortRecord{50, false, false, "FR"};
  const SelfTest nobody = [](std::int32_t) { return false; };

  // Client 12 could still turn out to be this application, so AllExcept leaves its node 22 out.
  const auto nodes = captured_nodes(graph, CaptureMode::AllExcept, {}, nobody);
  EXPECT_THAT(nodes, ::testing::ElementsAre(20u, 21u));
  using Link = std::pair<std::uint32_t, std::uint32_t>;
  // Left goes to left and right to right, while the single MONO port 33 feeds both inputs. Port 34
  // is left out because its node 22 is not among the captured ones.
  EXPECT_THAT(capture_links(graph, nodes, 50),
              ::testing::ElementsAre(Link{30, 40}, Link{31, 41}, Link{33, 40}, Link{33, 41}));
  EXPECT_TRUE(capture_links(graph, nodes, 51).empty());  // no input ports (yet)

  // A stream can be left out in two ways: by its client's id in the list, or by a process id the
  // self test accepts.
  const std::vector<std::uint32_t> self{10};
  EXPECT_THAT(captured_nodes(graph, CaptureMode::AllExcept, self, nobody), ::testing::ElementsAre(21u));
  const SelfTest mono_is_ours = [](std::int32_t pid) { return pid == 101; };
  EXPECT_THAT(captured_nodes(graph, CaptureMode::AllExcept, {}, mono_is_ours), ::testing::ElementsAre(20u));
  // Named outright, client 12 is taken even while its properties are missing.
  const std::vector<std::uint32_t> only{11, 12};
  EXPECT_THAT(captured_nodes(graph, CaptureMode::Only, only, nobody), ::testing::ElementsAre(21u, 22u));
  EXPECT_THAT(captured_nodes(graph, CaptureMode::Only, only, mono_is_ours), ::testing::ElementsAre(22u))
      << "whatever a page names, this application's own stream is never captured";

  // The list follows the client ids. The last two values are is_self and playing: client 11 is
  // ours and not playing, and client 12 has no owner while its properties are missing.
  const auto processes = audio_processes(graph, mono_is_ours);
  ASSERT_EQ(processes.size(), 3u);
  EXPECT_EQ(processes[0], (audio::AudioProcess{audio::AudioOwner{"stereo:100", "Stereo", true}, 10, false, true}));
  EXPECT_EQ(processes[1], (audio::AudioProcess{audio::AudioOwner{"mono:101", "Mono", true}, 11, true, false}));
  EXPECT_EQ(processes[2], (audio::AudioProcess{std::nullopt, 12, false, true}));
  // Two programs of one binary (an interpreter, a web engine's process) are two sources.
  graph.clients[11].app.binary = "stereo";
  EXPECT_THAT(audio::source_list(audio_processes(graph, nobody), std::nullopt),
              ::testing::ElementsAre(::testing::Field(&audio::AudioSource::id, "stereo:100"),
                                     ::testing::Field(&audio::AudioSource::id, "stereo:101")));
  graph.clients[11].app.binary = "mono";

  // A web process in the engine's sandbox: its own process id is its namespace's, the connecting
  // one pipewire-pulse's; PipeWire names the sandbox's application.
  graph.clients[11].app.pid = 2;
  graph.clients[11].sec_pid = 4242;
  // The self test refuses every process id here, so the sandbox's application id alone changes the
  // outcome below: our own leaves node 21 out, another one brings it back.
  EXPECT_THAT(captured_nodes(graph, CaptureMode::AllExcept, {}, nobody), ::testing::ElementsAre(20u, 21u));
  graph.clients[11].sandbox_app_id = "app.tallowby.desktop";
  EXPECT_THAT(captured_nodes(graph, CaptureMode::AllExcept, {}, nobody), ::testing::ElementsAre(20u));
  graph.clients[11].sandbox_app_id = "org.example.Other";
  EXPECT_THAT(captured_nodes(graph, CaptureMode::AllExcept, {}, nobody), ::testing::ElementsAre(20u, 21u));
  // Its source is that application, whatever its namespace's process id.
  EXPECT_EQ(audio_processes(graph, nobody)[1].owner, (audio::AudioOwner{"org.example.Other", "Mono", true}));
}

// Last: it ends the session's daemon.
TEST_F(PipeWireAudioTest, ZEndsWithItsTextWhenTheDaemonGoes) {
  const auto a = player_a();
  processes_when_playing({id_of("player-a", a)});
  Recorder recorder;
  auto capture = audio_.begin_capture(7, CaptureMode::AllExcept, {}, recorder);
  ASSERT_TRUE(capture) << capture.error();
  ASSERT_TRUE(recorder.wait_frames(half_second, 5s));

  // GoogleTest keeps a suite's tests in the order of their definition unless told to shuffle, and
  // the other suites need no daemon. SetUp has made sure the variable is set. SIGKILL lets the
  // daemon say nothing, so the capture must notice the lost connection itself.
  ASSERT_EQ(kill(std::atoi(std::getenv("TALLOWBY_PIPEWIRE_PID")), SIGKILL), 0);
  ASSERT_TRUE(recorder.wait_lost(3s));
  EXPECT_THAT(recorder.lost_reasons(), ::testing::ElementsAre("PipeWire stopped the computer audio recording"));
  EXPECT_TRUE(recorder.generations_ok());
}

}  // namespace
}  // namespace tallowby::desktop::platform::pipewire
