#include "desktop/audio/capture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/audio/base64.h"
#include "core/audio/sources.h"
#include "core/build_config.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::system_audio {
namespace {

namespace core = ::tallowby::audio;
using core::PageMessage;

// Within this time after the sound server's clients change, further changes join one rebuild.
constexpr std::chrono::milliseconds rebuild_delay{300};

// Takes a running capture's reports on the sound server's threads: drops what is already stale
// and moves the rest to the main thread, where the generation is checked again.
class Receiver final : public platform::AudioCaptureEvents {
 public:
  Receiver(Shell& shell, std::uint64_t capture_id, std::shared_ptr<platform::SampleChannel> channel)
      : shell_(shell), capture_id_(capture_id), channel_(std::move(channel)) {}

  // Straight to the page's channel; through the main thread only when there is none (a call
  // window) or it is gone, where the owner is checked.
  void samples(std::uint64_t generation, std::vector<std::uint8_t> block) override {
    if (!current(generation)) return;
    if (channel_ && channel_->write(block)) return;
    deliver(shell_, {PageMessage::Samples, {}, std::move(block)}, generation);
  }
  void clients_changed(std::uint64_t generation, std::vector<core::AudioProcess> processes) override {
    if (!current(generation)) return;
    Shell& shell = shell_;
    const std::uint64_t id = capture_id_;
    shell.runtime().post_to_main([&shell, generation, id, processes = std::move(processes)]() mutable {
      system_audio::clients_changed(shell, generation, id, std::move(processes));
    });
  }
  void lost(std::uint64_t generation, std::string reason) override {
    Shell& shell = shell_;
    const std::uint64_t id = capture_id_;
    shell.runtime().post_to_main(
        [&shell, generation, id, reason = std::move(reason)] { end_capture(shell, generation, id, reason); });
  }

 private:
  bool current(std::uint64_t generation) const { return generation == shell_.audio_generations().current.load(); }

  Shell& shell_;
  const std::uint64_t capture_id_;
  const std::shared_ptr<platform::SampleChannel> channel_;
};

// A page is a tab's or a pop-up's view, which takes samples as bytes, or the call window's page,
// which another browser shows and which takes them as base64 text in a script.
void send(Shell& shell, const std::string& view, const PageResult& result) {
  if (!state::is_call_label(view)) {
    shell.platform().send_system_audio(view, result.kind, result.text, result.samples);
    return;
  }
  const auto script = result.kind == PageMessage::Samples
                          ? core::receive_script(result.kind, core::base64(result.samples))
                          : core::receive_script(result.kind, result.text);
  shell.call_windows().evaluate(view, script, nullptr);
}

void send(Shell& shell, const std::string& view, PageMessage kind, std::string text) {
  send(shell, view, PageResult{kind, std::move(text), {}});
}

bool alive(Shell& shell, const std::optional<std::string>& view) {
  if (!view) return false;
  return state::is_call_label(*view) ? shell.call_windows().is_open(*view) : shell.platform().has_view(*view);
}

// The capture of generation `generation`: everything but this application's clients, or the
// clients of `source` alone. The error is the page's text. It asks the sound server, so it runs off
// the main thread: a server that does not answer holds up nothing but this for its time limit.
Result<state::ActiveCapture> begin(Shell& shell, std::uint64_t generation, const std::optional<std::string>& source,
                                   std::shared_ptr<platform::SampleChannel> channel) {
  auto processes = shell.computer_audio().processes();
  if (!processes) return Error{processes.error()};
  state::ActiveCapture made;
  made.generation = generation;
  made.source = source;
  made.id = ++shell.audio_capture()->captures_made;
  made.events = std::make_unique<Receiver>(shell, made.id, std::move(channel));
  const auto mode = source ? platform::CaptureMode::Only : platform::CaptureMode::AllExcept;
  const auto objects = core::tap_processes(processes.value(), source);
  auto capture = shell.computer_audio().begin_capture(generation, mode, objects, *made.events);
  if (!capture) return Error{capture.error()};
  made.capture = std::move(capture.value());
  return made;
}

// Puts `made` in the slot; a capture found there is torn down outside the lock.
void keep(Shell& shell, state::ActiveCapture made) {
  std::optional<state::ActiveCapture> released;
  {
    auto audio = shell.audio_capture();
    released = std::exchange(audio->active, std::move(made));
  }
}

// Begins a capture of generation `generation` off the main thread, then `then` gets it on the main
// thread.
void begin_off_main(Shell& shell, std::uint64_t generation, std::optional<std::string> source,
                    std::shared_ptr<platform::SampleChannel> channel,
                    std::function<void(Result<state::ActiveCapture>)> then) {
  shell.runtime().spawn_dedicated([&shell, generation, source = std::move(source), channel = std::move(channel),
                                   then = std::move(then)] {
    auto made = std::make_shared<Result<state::ActiveCapture>>(begin(shell, generation, source, channel));
    shell.runtime().post_to_main([made, then] { then(std::move(*made)); });
  });
}

void sources(Shell& shell, const std::string& view) {
  {
    auto audio = shell.audio_capture();
    auto& waiting = audio->waiting_for_sources;
    if (std::find(waiting.begin(), waiting.end(), view) == waiting.end()) waiting.push_back(view);
    if (std::exchange(audio->sources_query_running, true)) return;
  }
  shell.runtime().spawn_dedicated([&shell] {
    auto processes = shell.computer_audio().processes();
    std::vector<core::AudioProcess> known;
    if (processes) known = std::move(processes.value());
    auto json = core::sources_json(core::source_list(known, std::string_view(build::bundle_id)));
    shell.runtime().post_to_main([&shell, json = std::move(json)] {
      std::vector<std::string> waiting;
      {
        auto audio = shell.audio_capture();
        waiting = std::exchange(audio->waiting_for_sources, {});
        audio->sources_query_running = false;
      }
      for (const auto& view : waiting) {
        if (alive(shell, view)) send(shell, view, PageMessage::Sources, json);
      }
    });
  });
}

void start(Shell& shell, const std::string& view, const std::optional<std::string>& source) {
  bool running = false;
  std::optional<std::string> previous_owner;
  {
    auto audio = shell.audio_capture();
    running = audio->active.has_value();
    previous_owner = audio->owner;
  }
  if (running) {
    stop(shell);
    if (alive(shell, previous_owner) && *previous_owner != view) {
      send(shell, *previous_owner, PageMessage::Ended, std::string(core::moved_to_another_tab_text));
    }
  }
  const std::uint64_t generation = ++shell.audio_generations().current;
  // A tab's or a pop-up's page takes the samples on a channel of their own; the call window's
  // browser takes them in scripts.
  auto channel = state::is_call_label(view) ? nullptr : shell.platform().open_sample_channel(view);
  std::shared_ptr<platform::SampleChannel> replaced;
  {
    auto audio = shell.audio_capture();
    audio->owner = view;
    replaced = std::exchange(audio->channel, channel);
  }
  // A start still on its way when this one came had a channel of its own.
  if (replaced) replaced->close();
  begin_off_main(shell, generation, source, std::move(channel),
                 [&shell, generation](Result<state::ActiveCapture> made) {
    if (!made) {
      deliver(shell, {PageMessage::Failed, made.error(), {}}, generation);
      return;
    }
    // A stop or a newer start came meanwhile: the capture is torn down here, unseen.
    if (generation != shell.audio_generations().current.load()) return;
    keep(shell, std::move(made.value()));
    deliver(shell, {PageMessage::Started, {}, {}}, generation);
  });
}

}  // namespace

void page_message(Shell& shell, const std::string& view, const std::string& body, bool main_frame,
                  const std::string& page_url) {
  if (!shell.config().policy.grants_media_capture(page_url, main_frame)) return;
  if (!alive(shell, view)) return;
  const auto request = core::parse_page_request(body);
  if (!request) return;
  switch (request->kind) {
    case core::PageRequest::Kind::Stop:
      if (shell.audio_capture()->owner == view) stop(shell);
      break;
    case core::PageRequest::Kind::Sources:
      sources(shell, view);
      break;
    case core::PageRequest::Kind::Start:
      start(shell, view, request->source);
      break;
  }
}

void stop(Shell& shell) {
  ++shell.audio_generations().current;
  std::optional<state::ActiveCapture> taken;
  std::shared_ptr<platform::SampleChannel> channel;
  {
    auto audio = shell.audio_capture();
    taken = std::exchange(audio->active, std::nullopt);
    channel = std::exchange(audio->channel, nullptr);
  }
  // Before the capture goes: a block on its way now goes nowhere.
  if (channel) channel->close();
  // `taken` goes here, outside the lock: the capture is torn down before its receiver.
}

void deliver(Shell& shell, PageResult result, std::uint64_t generation) {
  shell.runtime().post_to_main([&shell, result = std::move(result), generation] {
    auto& current = shell.audio_generations().current;
    const auto owner = shell.audio_capture()->owner;
    const bool owner_alive = alive(shell, owner);
    const auto plan = core::plan_delivery(result.kind, generation, current.load(), owner_alive);
    if (plan.advance_generation) ++current;
    switch (plan.action) {
      case core::Delivery::Action::Send:
        send(shell, *owner, result);
        break;
      case core::Delivery::Action::Stop:
        stop(shell);
        break;
      case core::Delivery::Action::Drop:
        break;
    }
  });
}

void page_gone(Shell& shell, const std::string& view) {
  bool owns = false;
  {
    auto audio = shell.audio_capture();
    owns = audio->owner == view;
    if (owns) audio->owner.reset();
  }
  if (owns) stop(shell);
}

void clients_changed(Shell& shell, std::uint64_t generation, std::uint64_t capture_id,
                     std::vector<core::AudioProcess> processes) {
  auto& generations = shell.audio_generations();
  if (generation != generations.current.load()) return;
  bool changed = false;
  {
    auto audio = shell.audio_capture();
    if (!audio->active || audio->active->id != capture_id) return;
    // "Everything" follows the clients itself, this application's own streams included (the
    // page starting or stopping its own sound), so only a one-application capture is rebuilt.
    changed = audio->active->source &&
              core::tap_processes(processes, audio->active->source) != audio->active->capture->objects();
    audio->active->reported = std::move(processes);
  }
  if (!changed) return;
  if (generations.rebuild_queued_for.exchange(generation) == generation) return;
  shell.runtime().after(rebuild_delay, [&shell, generation] {
    shell.runtime().post_to_main([&shell, generation] {
      std::uint64_t queued = generation;
      shell.audio_generations().rebuild_queued_for.compare_exchange_strong(queued, 0);
      rebuild(shell, generation);
    });
  });
}

void rebuild(Shell& shell, std::uint64_t generation) {
  std::optional<std::string> source;
  std::optional<state::ActiveCapture> taken;
  std::shared_ptr<platform::SampleChannel> channel;
  {
    auto audio = shell.audio_capture();
    if (!audio->active || audio->active->generation != generation) return;
    channel = audio->channel;
    // The clients may have changed back since the report that scheduled this.
    const auto& active = *audio->active;
    if (!active.reported || core::tap_processes(*active.reported, active.source) == active.capture->objects()) return;
    source = active.source;
    taken = std::exchange(audio->active, std::nullopt);
  }
  taken.reset();
  begin_off_main(shell, generation, source, std::move(channel), [&shell, generation](Result<state::ActiveCapture> made) {
    if (!made) {
      deliver(shell, {PageMessage::Ended, made.error(), {}}, generation);
      return;
    }
    {
      // Stopped meanwhile, or rebuilt already by a later report.
      auto audio = shell.audio_capture();
      if (generation != shell.audio_generations().current.load() || audio->active) return;
    }
    // The page is not told: samples go on under the same generation.
    keep(shell, std::move(made.value()));
  });
}

void end_capture(Shell& shell, std::uint64_t generation, std::uint64_t capture_id, const std::string& reason) {
  std::optional<std::string> owner;
  {
    auto audio = shell.audio_capture();
    if (!audio->active || audio->active->id != capture_id) return;
    if (generation != shell.audio_generations().current.load()) return;
    owner = audio->owner;
  }
  stop(shell);
  if (alive(shell, owner)) send(shell, *owner, PageMessage::Ended, reason);
}

}  // namespace tallowby::desktop::system_audio
