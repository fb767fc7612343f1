// The computer-audio capture's shared state: the one running capture, the web view that owns it,
// and the generation numbers that tell a current result from a stale one.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/sources.h"
#include "desktop/platform/computer_audio.h"

namespace tallowby::desktop::state {

// The running capture and the receiver of its reports, which must outlive it.
struct ActiveCapture {
  // Numbers every capture made, so that a report of a torn-down capture never passes for one of
  // the capture that replaced it under the same generation.
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
  std::optional<std::string> source;  // the application captured alone; none: all but this one
  // The audio clients as the capture last reported them; none until it reports a change.
  std::optional<std::vector<audio::AudioProcess>> reported;
  std::unique_ptr<platform::AudioCaptureEvents> events;  // declared first: destroyed after `capture`
  std::unique_ptr<platform::AudioCapture> capture;
};

// A page's start waiting for the user's answer, or for the start in flight.
struct StartRequest {
  std::string view;
  std::optional<std::string> source;
  std::string origin;  // the service origin that asks, as the user's consent names it
};

struct ComputerAudioState {
  // The label of the web view whose page last asked to start a capture; views are never
  // relabelled, so a label that no longer names a view means the owner is gone.
  std::optional<std::string> owner;
  std::optional<ActiveCapture> active;
  // The owner's channel for the samples of the current generation, which its captures (the first
  // and every rebuild) write to; closed when the generation ends. None for a call window.
  std::shared_ptr<platform::SampleChannel> channel;
  std::uint64_t captures_made = 0;
  // The views waiting for the source list, in the order they asked, while a query runs: every
  // page that asks meanwhile gets that query's answer rather than a query of its own.
  std::vector<std::string> waiting_for_sources;
  bool sources_query_running = false;

  // The origins the user allowed, as read from the data directory; none until first needed.
  std::optional<std::vector<std::string>> allowed;
  // The question on screen, and the starts waiting for their own; at most one per view.
  std::optional<StartRequest> asking;
  std::deque<StartRequest> questions;
  // The views whose current page the user refused, with the origin refused.
  std::map<std::string, std::string> refused;

  // One start asks the sound server at a time; the newest request meanwhile waits here.
  bool start_in_flight = false;
  std::uint64_t in_flight_generation = 0;
  std::optional<StartRequest> next_start;

  // The view whose page receives a running capture: its header, the tray and the application menu
  // say so while it is set.
  std::optional<std::string> sharing;

  // Captures on their way out, torn down one after the other on a thread of their own.
  std::vector<ActiveCapture> retiring;
  bool retiring_thread_running = false;
};

// Read by the sound server's threads to drop stale work without taking a lock.
struct AudioGenerations {
  std::atomic<std::uint64_t> current{0};
  // The generation whose rebuild is already scheduled; 0 when none.
  std::atomic<std::uint64_t> rebuild_queued_for{0};
};

}  // namespace tallowby::desktop::state
