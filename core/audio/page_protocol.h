// The messages between a page and the shell about computer-audio capture: the requests a page
// posts, the script that hands a result to the page, and when a result may reach the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::audio {

// The name under which pages post their requests.
inline constexpr std::string_view message_handler_name = "tallowbySystemAudio";

// The reason given to a page whose capture another page took over.
inline constexpr std::string_view moved_to_another_tab_text = "Computer audio moved to another tab";

// A request posted by a page.
struct PageRequest {
  enum class Kind : std::uint8_t { Start, Sources, Stop };
  Kind kind = Kind::Stop;
  // For Start: the application to capture alone; none captures everything except this application.
  std::optional<std::string> source;
  bool operator==(const PageRequest&) const = default;
};

// The request in a message body: exactly "stop", "sources", "start", or "start-app:" followed by
// an application id (white space around it trimmed). Anything else, an empty id included, is no
// request and gets no answer.
std::optional<PageRequest> parse_page_request(std::string_view body);

// The kinds of result the shell hands to a page.
enum class PageMessage : std::uint8_t { Sources, Started, Failed, Samples, Ended };

// "sources", "started", "failed", "samples" or "ended".
std::string_view message_kind(PageMessage kind);

// The script evaluated in the page's main frame to hand it a result.
std::string receive_script(PageMessage kind, std::string_view payload);

// What to do with a result of capture generation `result_generation` when it reaches the UI
// thread, where `current_generation` is the current one and `owner_alive` tells whether the web
// view that owns the capture still exists.
struct Delivery {
  enum class Action : std::uint8_t {
    Send,  // hand it to the owner
    Stop,      // nobody listens any more: stop the capture
    Drop,      // a stale result: forget it
  };
  Action action = Action::Drop;
  // The capture has ended: advance the generation first, so that its later results are stale.
  bool advance_generation = false;
  bool operator==(const Delivery&) const = default;
};

Delivery plan_delivery(PageMessage kind, std::uint64_t result_generation, std::uint64_t current_generation,
                       bool owner_alive);

}  // namespace tallowby::audio
