#include "desktop/audio/capture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/audio/consent.h"
#include "core/audio/sources.h"
#include "core/build_config.h"
#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::system_audio {
namespace {

namespace core = ::tallowby::audio;
using core::PageMessage;

// Within this time after the sound server's clients change, further changes join one rebuild.
constexpr std::chrono::milliseconds rebuild_delay{300};

// The reason a page's end listeners get when the user ends its capture.
constexpr std::string_view stopped_by_user_text = "The user stopped sharing the computer's audio.";

// Takes a running capture's reports on the sound server's threads: drops what is already stale
// and moves the rest to the main thread, where the generation is checked again.
class Receiver final : public platform::AudioCaptureEvents {
 public:
  Receiver(Shell& shell, std::uint64_t capture_id, std::shared_ptr<platform::SampleChannel> channel)
      : shell_(shell), capture_id_(capture_id), channel_(std::move(channel)) {}

  // Straight to the page's channel; through the main thread only when there is none (a call
  // window) or it is gone, where the owner is checked.
  void samples(std::uint64_t generation, std::span<const std::uint8_t> block) override {
    if (!current(generation)) return;
    if (channel_ && channel_->write(block)) return;
    deliver(shell_, {PageMessage::Samples, {}, {block.begin(), block.end()}}, generation);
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

void send(Shell& shell, const std::string& view, const PageResult& result) {
  if (auto page = shell.page(view)) page->send_system_audio(result.kind, result.text, result.samples);
}

void send(Shell& shell, const std::string& view, PageMessage kind, std::string_view text) {
  send(shell, view, PageResult{kind, std::string(text), {}});
}

bool alive(Shell& shell, const std::optional<std::string>& view) {
  return view && shell.page(*view) != nullptr;
}

// Tells the header, the tray and the menu when the page that receives a capture changes.
void set_sharing(Shell& shell, std::optional<std::string> view) {
  {
    auto audio = shell.audio_capture();
    if (audio->sharing == view) return;
    audio->sharing = std::move(view);
  }
  if (const auto& changed = shell.hooks().audio_sharing_changed) changed();
}

// Captures are torn down one after the other on a thread of their own: a sound server slow to
// answer holds up no window, and a burst of starts adds one thread, not one per capture.
void retire(Shell& shell, std::optional<state::ActiveCapture> capture) {
  if (!capture) return;
  {
    auto audio = shell.audio_capture();
    audio->retiring.push_back(std::move(*capture));
    if (std::exchange(audio->retiring_thread_running, true)) return;
  }
  shell.runtime().spawn_dedicated([&shell] {
    for (;;) {
      std::vector<state::ActiveCapture> batch;
      {
        auto audio = shell.audio_capture();
        batch = std::exchange(audio->retiring, {});
        if (batch.empty()) {
          audio->retiring_thread_running = false;
          return;
        }
      }
      // Outside the lock: a capture's last reports may take it.
      batch.clear();
    }
  });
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

// Puts `made` in the slot; a capture found there goes.
void keep(Shell& shell, state::ActiveCapture made) {
  std::optional<state::ActiveCapture> released;
  {
    auto audio = shell.audio_capture();
    released = std::exchange(audio->active, std::move(made));
  }
  retire(shell, std::move(released));
}

// Begins a capture of generation `generation` off the main thread, after `replaced` (a capture
// being rebuilt) is torn down there, then `then` gets it on the main thread.
void begin_off_main(Shell& shell, std::uint64_t generation, std::optional<std::string> source,
                    std::shared_ptr<platform::SampleChannel> channel, std::optional<state::ActiveCapture> replaced,
                    std::function<void(Result<state::ActiveCapture>&)> then) {
  auto old = std::make_shared<std::optional<state::ActiveCapture>>(std::move(replaced));
  shell.runtime().spawn_dedicated([&shell, generation, source = std::move(source), channel = std::move(channel), old,
                                   then = std::move(then)] {
    old->reset();
    auto made = std::make_shared<Result<state::ActiveCapture>>(begin(shell, generation, source, channel));
    shell.runtime().post_to_main([&shell, made, then] {
      then(*made);
      // A capture `then` did not keep is torn down off the main thread too.
      if (made->ok() && made->value().capture) retire(shell, std::move(made->value()));
    });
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

void start(Shell& shell, const state::StartRequest& request);

// The start in flight is over; the newest request that came meanwhile goes next.
void start_finished(Shell& shell) {
  std::optional<state::StartRequest> next;
  {
    auto audio = shell.audio_capture();
    audio->start_in_flight = false;
    next = std::exchange(audio->next_start, std::nullopt);
  }
  if (next && alive(shell, next->view)) start(shell, *next);
}

// At most one start asks the sound server at a time. A request that comes meanwhile waits for it,
// and replaces any request already waiting, whose page is told it was superseded; a newer request
// also makes the start in flight stale, so its capture is torn down unseen.
void start(Shell& shell, const state::StartRequest& request) {
  std::optional<std::string> superseded;
  bool in_flight = false;
  {
    auto audio = shell.audio_capture();
    in_flight = audio->start_in_flight;
    if (in_flight) {
      // The request that already took the place of the start in flight, or that start, unless a
      // stop made it stale already.
      if (audio->next_start) {
        superseded = audio->next_start->view;
      } else if (audio->in_flight_generation == shell.audio_generations().current.load()) {
        superseded = audio->owner;
      }
      if (superseded == request.view) superseded.reset();
      audio->next_start = request;
    }
    audio->start_in_flight = true;
  }
  if (in_flight) {
    // Whatever the start in flight makes is stale now: it goes unseen.
    ++shell.audio_generations().current;
    if (alive(shell, superseded)) send(shell, *superseded, PageMessage::Failed, core::superseded_text);
    return;
  }

  bool running = false;
  std::optional<std::string> previous_owner;
  {
    auto audio = shell.audio_capture();
    running = audio->active.has_value() || audio->sharing.has_value();
    previous_owner = audio->owner;
  }
  if (running) {
    stop(shell);
    if (alive(shell, previous_owner) && *previous_owner != request.view) {
      send(shell, *previous_owner, PageMessage::Ended, core::moved_to_another_tab_text);
    }
  }
  const std::uint64_t generation = ++shell.audio_generations().current;
  // A page whose engine takes a channel gets the samples on one of their own; others get them as
  // results.
  const auto page = shell.page(request.view);
  auto channel = page ? page->open_sample_channel() : nullptr;
  std::shared_ptr<platform::SampleChannel> replaced;
  {
    auto audio = shell.audio_capture();
    audio->owner = request.view;
    audio->in_flight_generation = generation;
    replaced = std::exchange(audio->channel, channel);
  }
  if (replaced) replaced->close();
  begin_off_main(shell, generation, request.source, std::move(channel), std::nullopt,
                 [&shell, generation](Result<state::ActiveCapture>& made) {
    // A stop or a newer start came meanwhile: the capture goes, unseen.
    if (generation == shell.audio_generations().current.load()) {
      if (!made) {
        deliver(shell, {PageMessage::Failed, made.error(), {}}, generation);
      } else {
        keep(shell, std::move(made.value()));
        deliver(shell, {PageMessage::Started, {}, {}}, generation);
      }
    }
    start_finished(shell);
  });
}

// --- Consent ---------------------------------------------------------------------------------

std::filesystem::path consent_file(Shell& shell) { return shell.data_dir() / core::consent_file_name; }

// The file is read once, when a start first needs it, and never under the lock.
bool allowed(Shell& shell, const std::string& origin) {
  if (!shell.audio_capture()->allowed) {
    const auto text = files::read_text(consent_file(shell));
    auto origins = text ? core::read_allowed_origins(*text) : std::vector<std::string>{};
    auto audio = shell.audio_capture();
    if (!audio->allowed) audio->allowed = std::move(origins);
  }
  auto audio = shell.audio_capture();
  return std::find(audio->allowed->begin(), audio->allowed->end(), origin) != audio->allowed->end();
}

void save_allowed(Shell& shell, std::vector<std::string> origins) {
  shell.audio_capture()->allowed = origins;
  auto error = files::create_private_directory(shell.data_dir());
  if (!error) error = files::write_atomically(consent_file(shell), core::allowed_origins_text(origins));
  if (error) {
    shell.report("shell: could not keep the computer-audio permission: " + *error);
  }
}

void remember_allowed(Shell& shell, const std::string& origin) {
  if (allowed(shell, origin)) return;
  auto origins = *shell.audio_capture()->allowed;
  origins.push_back(origin);
  save_allowed(shell, std::move(origins));
}

void ask_next(Shell& shell);

void answered(Shell& shell, const std::string& answer) {
  std::optional<state::StartRequest> asked;
  {
    auto audio = shell.audio_capture();
    asked = std::exchange(audio->asking, std::nullopt);
  }
  if (!asked) return;
  const bool allow = answer == core::allow_button_text;
  if (allow) remember_allowed(shell, asked->origin);
  // The page that asked left meanwhile (`view` is emptied then): what the user said of its origin
  // stands, but nothing starts.
  if (!asked->view.empty() && alive(shell, asked->view)) {
    if (allow) {
      start(shell, *asked);
    } else {
      shell.audio_capture()->refused[asked->view] = asked->origin;
      send(shell, asked->view, PageMessage::Failed, core::not_allowed_text);
    }
  }
  ask_next(shell);
}

// Shows the next question, one at a time; a page of an origin the user allowed meanwhile starts
// without one.
void ask_next(Shell& shell) {
  for (;;) {
    std::optional<state::StartRequest> next;
    {
      auto audio = shell.audio_capture();
      if (audio->asking || audio->questions.empty()) return;
      next = std::move(audio->questions.front());
      audio->questions.pop_front();
    }
    if (!alive(shell, next->view)) continue;
    if (allowed(shell, next->origin)) {
      start(shell, *next);
      continue;
    }
    shell.audio_capture()->asking = next;
    platform::DialogSpec dialog;
    dialog.title = core::consent_question(next->origin);
    dialog.buttons = {std::string(core::dont_allow_button_text), std::string(core::allow_button_text)};
    dialog.cancel_button = std::string(core::dont_allow_button_text);
    if (shell.platform().has_window(next->view)) dialog.parent = next->view;
    dialog.kind = platform::DialogKind::Question;
    shell.platform().show_dialog(dialog, [&shell](std::string answer) { answered(shell, answer); });
    return;
  }
}

// A page's start: at once for an origin the user allowed, refused for a page whose origin the user
// refused, else after the user's answer. A page asks one question at a time; its newer start
// takes the place of the one waiting.
void request_start(Shell& shell, const std::string& view, const std::string& page_url,
                   std::optional<std::string> source) {
  const auto origin = core::consent_origin(page_url);
  if (!origin) {
    send(shell, view, PageMessage::Failed, core::not_allowed_text);
    return;
  }
  state::StartRequest request{view, std::move(source), *origin};
  if (allowed(shell, *origin)) {
    start(shell, request);
    return;
  }
  bool refused = false;
  {
    auto audio = shell.audio_capture();
    const auto found = audio->refused.find(view);
    refused = found != audio->refused.end() && found->second == *origin;
    if (!refused) {
      if (audio->asking && audio->asking->view == view) {
        audio->asking = request;
        return;
      }
      auto& questions = audio->questions;
      const auto waiting = std::find_if(questions.begin(), questions.end(),
                                        [&](const state::StartRequest& queued) { return queued.view == view; });
      if (waiting != questions.end()) {
        *waiting = request;
        return;
      }
      questions.push_back(request);
    }
  }
  if (refused) {
    send(shell, view, PageMessage::Failed, core::not_allowed_text);
    return;
  }
  ask_next(shell);
}

// The page in `view` no longer waits for a start: its question (shown or queued) and its request
// waiting for the start in flight are dropped.
void forget_requests(Shell& shell, const std::string& view) {
  auto audio = shell.audio_capture();
  std::erase_if(audio->questions, [&](const state::StartRequest& queued) { return queued.view == view; });
  if (audio->asking && audio->asking->view == view) audio->asking->view.clear();
  if (audio->next_start && audio->next_start->view == view) audio->next_start.reset();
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
      forget_requests(shell, view);
      if (shell.audio_capture()->owner == view) stop(shell);
      break;
    case core::PageRequest::Kind::Sources:
      sources(shell, view);
      break;
    case core::PageRequest::Kind::Start:
      request_start(shell, view, page_url, request->source);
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
  retire(shell, std::move(taken));
  set_sharing(shell, std::nullopt);
}

void stop_sharing(Shell& shell) {
  std::optional<std::string> owner;
  {
    auto audio = shell.audio_capture();
    if (!audio->sharing && !audio->active && !audio->start_in_flight) return;
    owner = audio->owner;
    audio->next_start.reset();
  }
  stop(shell);
  if (alive(shell, owner)) send(shell, *owner, PageMessage::Ended, stopped_by_user_text);
}

void forget_permission(Shell& shell) { save_allowed(shell, {}); }

std::optional<std::string> sharing_view(Shell& shell) { return shell.audio_capture()->sharing; }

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
        if (result.kind == PageMessage::Started) set_sharing(shell, owner);
        if (result.kind == PageMessage::Ended) set_sharing(shell, std::nullopt);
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
  forget_requests(shell, view);
  bool owns = false;
  {
    auto audio = shell.audio_capture();
    audio->refused.erase(view);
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
  begin_off_main(shell, generation, source, std::move(channel), std::move(taken),
                 [&shell, generation](Result<state::ActiveCapture>& made) {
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
