// A page, whichever engine shows it: a tab's or a pop-up's view in the shell's own web engine, or
// the call window's page in another browser. The logic addresses a page through this and never
// asks which engine shows it. A page is looked up by its label when needed and not kept: it
// refers to its backend, which must outlive it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/audio/page_protocol.h"
#include "desktop/platform/computer_audio.h"

namespace tallowby::desktop::platform {

class Page {
 public:
  virtual ~Page() = default;

  virtual const std::string& label() const = 0;
  // Still shown: a page that closed since it was looked up is not.
  virtual bool is_open() const = 0;
  // The address its main frame last committed; empty before the first commit.
  virtual std::string committed_url() const = 0;
  // Runs `script` in the main frame's current document; `done` gets the result in JSON form, or
  // nothing when the script failed or the page went. False when it cannot even start.
  virtual bool evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) = 0;
  // Hands a computer-audio result to the page object of the main frame: `text` for every kind
  // but samples, `samples` (16-bit PCM) for those.
  virtual void send_system_audio(::tallowby::audio::PageMessage kind, std::string_view text,
                                 std::span<const std::uint8_t> samples) = 0;
  // A channel of its own for the samples of one capture, where the engine takes one; otherwise
  // none, and samples go by `send_system_audio`.
  virtual std::shared_ptr<SampleChannel> open_sample_channel() = 0;
  virtual void navigate(const std::string& url) = 0;
  // Shows its window in front, with focus.
  virtual void raise() = 0;
  // Closes its window without asking the page.
  virtual void close() = 0;
};

}  // namespace tallowby::desktop::platform
