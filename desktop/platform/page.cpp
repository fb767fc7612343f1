/*
 * Two thin adapters let callers drive a page by one interface whichever backend shows it. Each
 * holds a reference to its backend and its own copy of the label, and passes that label along with
 * each request, so nothing about the page's state is cached here. The two factories at the end
 * check that the label is known before they build an adapter, and give null otherwise. That check
 * holds only for the moment of the lookup, as the page may close while the adapter still exists.
 */
#include "desktop/platform/page.h"

#include <utility>

#include "core/audio/base64.h"
#include "desktop/platform/call_windows.h"
#include "desktop/platform/platform.h"

namespace tallowby::desktop::platform {
namespace {

// A tab's or a pop-up's view: its page takes samples as bytes on a channel of their own.
class ViewPage final : public Page {
 public:
  ViewPage(Platform& platform, std::string label) : platform_(platform), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  bool is_open() const override { return platform_.has_view(label_); }
  std::string committed_url() const override {
    // A view that is gone has no snapshot and gives the same empty string as a page before its
    // first commit; is_open() tells the two apart.
    const auto page = platform_.page_snapshot(label_);
    return page ? page->committed_url : std::string();
  }
  bool evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
    return platform_.evaluate_script(label_, script, std::move(done));
  }
  void send_system_audio(::tallowby::audio::PageMessage kind, std::string_view text,
                         std::span<const std::uint8_t> samples) override {
    platform_.send_system_audio(label_, kind, text, samples);
  }
  std::shared_ptr<SampleChannel> open_sample_channel() override { return platform_.open_sample_channel(label_); }
  void navigate(const std::string& url) override { platform_.load_url(label_, url); }
  void raise() override { platform_.present_window(label_); }
  void close() override {
    // The view's label serves as its window's label here; without such a window, closing does
    // nothing.
    if (platform_.has_window(label_)) platform_.destroy_window(label_);
  }

 private:
  Platform& platform_;
  const std::string label_;
};

// The call window's page, in another browser: every result, samples included, is a script.
class CallWindowPage final : public Page {
 public:
  CallWindowPage(CallWindows& windows, std::string label) : windows_(windows), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  bool is_open() const override { return windows_.is_open(label_); }
  std::string committed_url() const override { return windows_.committed_url(label_); }
  bool evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
    return windows_.evaluate(label_, script, std::move(done));
  }
  void send_system_audio(::tallowby::audio::PageMessage kind, std::string_view text,
                         std::span<const std::uint8_t> samples) override {
    // A script can carry only text, so the PCM bytes travel as base64, a third larger: 1920 bytes
    // become 2560 characters. `text` is ignored for samples, and `samples` for the other kinds.
    const auto script = kind == ::tallowby::audio::PageMessage::Samples
                            ? ::tallowby::audio::receive_script(kind, ::tallowby::audio::base64(samples))
                            : ::tallowby::audio::receive_script(kind, text);
    windows_.evaluate(label_, script, nullptr);
  }
  // Null sends the caller to send_system_audio for its samples.
  std::shared_ptr<SampleChannel> open_sample_channel() override { return nullptr; }
  void navigate(const std::string& url) override { windows_.navigate(label_, url); }
  void raise() override { windows_.raise(label_); }
  void close() override { windows_.close(label_); }

 private:
  CallWindows& windows_;
  const std::string label_;
};

}  // namespace

std::unique_ptr<Page> Platform::page(const std::string& view) {
  if (!has_view(view)) return nullptr;
  return std::make_unique<ViewPage>(*this, view);
}

std::unique_ptr<Page> CallWindows::page(const std::string& label) {
  if (!is_open(label)) return nullptr;
  return std::make_unique<CallWindowPage>(*this, label);
}

}  // namespace tallowby::desktop::platform
