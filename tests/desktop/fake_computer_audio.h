// A sound server the test plays: which clients it knows, whether it runs, which captures the
// logic began and tore down; the test makes a capture report through the receiver it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/computer_audio.h"
#include "worker_aware.h"

namespace tallowby::desktop::testing {

class FakeComputerAudio final : public platform::ComputerAudio {
 public:
  struct Begun {
    std::uint64_t generation = 0;
    platform::CaptureMode mode = platform::CaptureMode::AllExcept;
    std::vector<std::uint32_t> objects;
    platform::AudioCaptureEvents* events = nullptr;
    bool torn_down = false;
  };

  // --- What the test controls.
  std::vector<audio::AudioProcess> clients;
  std::optional<std::string> server_error;  // the server does not answer: every call fails with it
  std::optional<std::string> begin_error;   // captures cannot begin: begin_capture fails with it
  // The runtime whose main thread must never call the server (it may not answer for seconds).
  const WorkerAware* runtime = nullptr;

  // --- What the logic did.
  std::vector<Begun> begun;
  int process_queries = 0;
  int calls_on_main_thread = 0;
  int teardowns_on_main_thread = 0;

  int running() const {
    int count = 0;
    for (const auto& capture : begun) count += capture.torn_down ? 0 : 1;
    return count;
  }
  // The receiver of capture `index`, which must still run.
  platform::AudioCaptureEvents& events(std::size_t index) {
    if (begun.at(index).torn_down) throw std::logic_error("the capture was torn down");
    return *begun.at(index).events;
  }

  Result<std::vector<audio::AudioProcess>> processes() override {
    ++process_queries;
    note_thread();
    if (server_error) return Error{*server_error};
    return clients;
  }
  Result<std::unique_ptr<platform::AudioCapture>> begin_capture(std::uint64_t generation, platform::CaptureMode mode,
                                                                std::span<const std::uint32_t> objects,
                                                                platform::AudioCaptureEvents& events) override {
    note_thread();
    if (server_error) return Error{*server_error};
    if (begin_error) return Error{*begin_error};
    begun.push_back({generation, mode, {objects.begin(), objects.end()}, &events, false});
    return std::unique_ptr<platform::AudioCapture>(std::make_unique<Capture>(*this, begun.size() - 1));
  }

 private:
  void note_thread() {
    if (runtime && !runtime->in_worker()) ++calls_on_main_thread;
  }

  class Capture final : public platform::AudioCapture {
   public:
    Capture(FakeComputerAudio& server, std::size_t index) : server_(server), index_(index) {}
    ~Capture() override {
      server_.begun.at(index_).torn_down = true;
      if (server_.runtime && !server_.runtime->in_worker()) ++server_.teardowns_on_main_thread;
    }
    const std::vector<std::uint32_t>& objects() const override { return server_.begun.at(index_).objects; }

   private:
    FakeComputerAudio& server_;
    std::size_t index_;
  };
};

}  // namespace tallowby::desktop::testing
