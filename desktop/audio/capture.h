// Computer-audio capture for the service's pages: what a page's request does, which web view owns
// the one capture, how results reach it, and how a running capture follows the sound server's
// clients. The sound server is the shell's platform::ComputerAudio; the decisions are core/audio's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/page_protocol.h"
#include "core/audio/sources.h"

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::system_audio {

// A page posted `body`. Only a first-party page's main frame is answered; `page_url` is the URL of
// the frame that posted. A start of an origin the user has not allowed asks the user first.
void page_message(Shell& shell, const std::string& view, const std::string& body, bool main_frame,
                  const std::string& page_url);

// Ends the running capture, if any; every result still on its way becomes stale.
void stop(Shell& shell);

// The user ends the running capture (or the start on its way): its page hears "ended".
void stop_sharing(Shell& shell);
// Every origin the user allowed must ask again.
void forget_permission(Shell& shell);
// The view whose page receives a running capture.
std::optional<std::string> sharing_view(Shell& shell);

// A result for the page: `text`, or for samples their 16-bit PCM.
struct PageResult {
  ::tallowby::audio::PageMessage kind = ::tallowby::audio::PageMessage::Ended;
  std::string text;
  std::vector<std::uint8_t> samples;
};

// Hands a result of capture generation `generation` to the owner on the main thread, if it is
// still current (an ended capture is reported to its owner even when stale). Any thread.
void deliver(Shell& shell, PageResult result, std::uint64_t generation);

// The web view's page is gone: it committed to another document, or the view closed. Its capture,
// if it owns one, stops.
void page_gone(Shell& shell, const std::string& view);

// Reports of a running capture, once on the main thread. `processes` is the sound server's list of
// audio clients as the capture read it when they changed.
void clients_changed(Shell& shell, std::uint64_t generation, std::uint64_t capture_id,
                     std::vector<::tallowby::audio::AudioProcess> processes);
void rebuild(Shell& shell, std::uint64_t generation);
void end_capture(Shell& shell, std::uint64_t generation, std::uint64_t capture_id, const std::string& reason);

}  // namespace tallowby::desktop::system_audio
