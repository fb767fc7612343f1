// A Platform that records what the logic asks of it and lets the test play the operating system:
// it decides whether windows can be built, what pages report, what scripts answer, which button
// a dialog's user presses and what the clipboard holds.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/platform.h"
#include "worker_aware.h"

namespace tallowby::desktop::testing {

class FakePlatform final : public platform::Platform {
 public:
  struct Window {
    bool popup = false;
    platform::TabWindowSpec tab;      // a tab window's spec
    platform::PopupSpec popup_spec;   // a pop-up's spec
    std::string title;
  };
  struct Script {
    std::string view;
    std::string script;
    std::function<void(std::optional<std::string>)> done;
  };
  struct Dialog {
    platform::DialogSpec spec;
    std::function<void(std::string)> done;
    bool answered = false;
  };
  struct Cookie {
    std::string name, domain, value;
  };

  explicit FakePlatform(const WorkerAware& runtime) : runtime_(runtime) {}

  // --- What the test controls.
  std::optional<std::string> create_error;      // every window creation fails with it while set
  std::set<std::string> snapshot_unavailable;   // views whose state cannot be read
  std::set<std::string> scripts_cannot_start;   // views where evaluation cannot start
  std::optional<std::string> open_error;        // the URL opener fails with it while set
  std::optional<std::string> clipboard;         // text on the clipboard; nothing: no text
  std::optional<std::string> clipboard_error;   // writing to the clipboard fails with it while set
  std::vector<Cookie> cookies;
  bool cookie_store_hangs = false;             // cookie reads never answer
  std::optional<std::string> focused;          // the window with keyboard focus
  std::optional<std::string> tray_error;       // creating the tray item fails with it
  std::optional<std::string> tray_menu_error;  // building a tray menu fails with it while set
  std::string downloads_dir;                   // the user's download directory
  ::tallowby::calls::EngineInfo engine{"WebKitGTK", "2.50.6", false};
  // Windows show their first page when presented; while set, only when the test calls
  // show_first_page.
  bool hold_first_pages = false;

  // The state a page view reports; load_url moves it to the new location at once.
  plan::PageSnapshot& page_state(const std::string& view) { return pages_[view]; }
  // The view disappears (its window stays), as when the engine's view crashed or was torn down.
  void drop_view(const std::string& view) { views_.erase(view); }
  // The window and its views disappear without the logic asking.
  void drop_window(const std::string& label) { remove_window(label); }

  // Answers a pending script and a pending dialog.
  void answer_script(std::size_t index, std::optional<std::string> result) {
    auto done = std::exchange(scripts.at(index).done, nullptr);
    if (done) done(std::move(result));
  }
  void answer_dialog(std::size_t index, const std::string& button) {
    Dialog& dialog = dialogs.at(index);
    if (dialog.answered) throw std::logic_error("dialog answered twice");
    dialog.answered = true;
    dialog.done(button);
  }

  // The window's page has ended its first load: what waited for it runs.
  void show_first_page(const std::string& label) {
    record("first-page " + label);
    auto waiting = std::move(first_page_waits_[label]);
    first_page_waits_.erase(label);
    for (auto& task : waiting) task();
  }
  bool waits_for_first_page(const std::string& label) const { return first_page_waits_.contains(label); }

  // --- What the logic did.
  std::map<std::string, Window> windows;
  std::vector<std::string> log;  // "present tab-1", "load tab-1 https://…", "destroy popup-2", …
  std::vector<std::pair<std::string, std::string>> loads;
  std::vector<Script> scripts;
  // Computer-audio results handed to pages, each as "kind:text", samples' bytes as the text.
  std::vector<std::pair<std::string, std::string>> audio_results;
  std::vector<Dialog> dialogs;
  std::vector<std::string> opened;  // URLs handed to the system
  std::vector<bool> regular;        // set_regular_application calls
  std::vector<int> quits;
  int restarts = 0;
  std::vector<menu::RenderedItem> app_menu_rows;
  bool restart_shows_window = false;
  std::vector<bool> termination_replies;
  std::vector<menu::AppSubmenu> app_menu;
  std::vector<std::string> more_actions;
  std::map<std::string, std::pair<std::string, bool>> app_menu_items;  // id → text, enabled
  bool tray = false;
  std::string tray_title, tray_tooltip;
  std::optional<platform::TraySpec> tray_spec;
  std::vector<std::vector<menu::RenderedItem>> tray_menus;  // every menu built, in order
  std::vector<std::string> off_main_calls;

  bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  std::size_t count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }
  std::vector<std::string> audio_in(const std::string& view) const {
    std::vector<std::string> found;
    for (const auto& [to, result] : audio_results) {
      if (to == view) found.push_back(result);
    }
    return found;
  }
  std::vector<Script> scripts_in(const std::string& view) const {
    std::vector<Script> found;
    for (const auto& s : scripts) {
      if (s.view == view) found.push_back(s);
    }
    return found;
  }

  // --- platform::Platform
  platform::Error create_tab_window(const platform::TabWindowSpec& spec) override {
    record("create " + spec.label);
    if (create_error) return create_error;
    Window window;
    window.tab = spec;
    window.title = spec.title;
    windows[spec.label] = window;
    views_.insert(spec.label);
    views_.insert(spec.header_label);
    owners_[spec.header_label] = spec.label;
    pages_[spec.label] = {};
    pages_[spec.label].url = spec.features ? "about:blank" : spec.page_url;
    return std::nullopt;
  }
  platform::Error create_popup_window(const platform::PopupSpec& spec) override {
    record("create " + spec.label);
    if (create_error) return create_error;
    Window window;
    window.popup = true;
    window.popup_spec = spec;
    window.title = spec.title;
    windows[spec.label] = window;
    views_.insert(spec.label);
    pages_[spec.label] = {};
    pages_[spec.label].url = "about:blank";
    return std::nullopt;
  }
  bool has_window(const std::string& label) const override { return windows.contains(label); }
  bool has_view(const std::string& label) const override { return views_.contains(label); }
  void present_window(const std::string& label) override {
    record("present " + label);
    if (!hold_first_pages && first_page_waits_.contains(label)) show_first_page(label);
  }
  void destroy_window(const std::string& label) override {
    record("destroy " + label);
    remove_window(label);
    if (first_page_waits_.contains(label)) show_first_page(label);
  }
  void set_window_title(const std::string& label, const std::string& title) override {
    record("title " + label + " " + title);
    if (auto it = windows.find(label); it != windows.end()) it->second.title = title;
  }
  void begin_move_drag(const std::string& label) override { record("drag " + label); }
  void toggle_maximize(const std::string& label) override { record("maximize " + label); }
  // A window that is not there has no page to wait for: the task runs at once.
  void after_first_page(const std::string& label, std::function<void()> task) override {
    record("after-first-page " + label);
    if (!windows.contains(label)) {
      task();
      return;
    }
    first_page_waits_[label].push_back(std::move(task));
  }

  void load_url(const std::string& view, const std::string& url) override {
    record("load " + view + " " + url);
    loads.emplace_back(view, url);
    if (views_.contains(view)) pages_[view].url = url;
  }
  void reload(const std::string& view) override { record("reload " + view); }
  void step_history(const std::string& view, platform::HistoryStep step) override {
    switch (step) {
      case platform::HistoryStep::Back: record("back " + view); break;
      case platform::HistoryStep::Forward: record("forward " + view); break;
      case platform::HistoryStep::ReloadFromOrigin: record("reload-from-origin " + view); break;
    }
  }
  std::optional<plan::PageSnapshot> page_snapshot(const std::string& view) const override {
    const_cast<FakePlatform*>(this)->record("snapshot " + view);
    if (!views_.contains(view) || snapshot_unavailable.contains(view)) return std::nullopt;
    auto it = pages_.find(view);
    return it == pages_.end() ? plan::PageSnapshot{} : it->second;
  }
  bool evaluate_script(const std::string& view, const std::string& script,
                       std::function<void(std::optional<std::string>)> done) override {
    record("script " + view);
    if (!views_.contains(view) || scripts_cannot_start.contains(view)) return false;
    scripts.push_back({view, script, std::move(done)});
    return true;
  }
  void send_system_audio(const std::string& view, ::tallowby::audio::PageMessage kind, std::string_view text,
                         std::span<const std::uint8_t> samples) override {
    if (!views_.contains(view)) return;
    const std::string payload = kind == ::tallowby::audio::PageMessage::Samples
                                    ? std::string(samples.begin(), samples.end())
                                    : std::string(text);
    audio_results.emplace_back(view, std::string(::tallowby::audio::message_kind(kind)) + ":" + payload);
  }
  // Blocks written to a channel are recorded as results sent; the channel fails once its view is
  // gone.
  class Channel final : public platform::SampleChannel {
   public:
    Channel(FakePlatform& platform, std::string view) : platform_(platform), view_(std::move(view)) {}
    bool write(std::span<const std::uint8_t> block) override {
      if (closed || !platform_.views_.contains(view_)) return false;
      platform_.audio_results.emplace_back(view_, "samples:" + std::string(block.begin(), block.end()));
      return true;
    }
    void close() override { closed = true; }
    bool closed = false;

   private:
    FakePlatform& platform_;
    std::string view_;
  };
  std::vector<std::pair<std::string, std::shared_ptr<Channel>>> sample_channels;  // every channel opened
  std::shared_ptr<platform::SampleChannel> open_sample_channel(const std::string& view) override {
    if (!views_.contains(view)) return nullptr;
    sample_channels.emplace_back(view, std::make_shared<Channel>(*this, view));
    return sample_channels.back().second;
  }
  void focus_view(const std::string& view) override { record("focus " + view); }
  std::optional<double> zoom(const std::string& view) const override {
    auto it = zooms_.find(view);
    return it == zooms_.end() ? 1.0 : it->second;
  }
  void set_zoom(const std::string& view, double zoom) override { zooms_[view] = zoom; }

  platform::Error open_outside(const std::string& url) override {
    record("open " + url);
    if (open_error) return open_error;
    opened.push_back(url);
    return std::nullopt;
  }
  void read_clipboard_text(std::function<void(std::string)> done) override {
    record("read-clipboard");
    done(clipboard.value_or(""));
  }
  platform::Error write_clipboard_text(const std::string& text) override {
    record("write-clipboard " + text);
    if (clipboard_error) return clipboard_error;
    clipboard = text;
    return std::nullopt;
  }
  void show_dialog(const platform::DialogSpec& spec, std::function<void(std::string)> done) override {
    record("dialog " + spec.title);
    dialogs.push_back({spec, std::move(done)});
  }
  void read_cookie(const std::string& name, const std::string& host,
                   std::function<void(std::optional<std::string>)> done) override {
    record("read-cookie " + name);
    if (cookie_store_hangs) return;
    for (const auto& cookie : cookies) {
      const auto start = std::min(cookie.domain.find_first_not_of('.'), cookie.domain.size());
      const std::string domain = cookie.domain.substr(start);
      if (cookie.name == name && (host == domain || host.ends_with("." + domain))) {
        done(cookie.value);
        return;
      }
    }
    done(std::nullopt);
  }
  std::string download_directory() const override { return downloads_dir; }
  ::tallowby::calls::EngineInfo web_engine() const override { return engine; }
  void set_regular_application(bool on) override {
    record(on ? "regular" : "accessory");
    regular.push_back(on);
  }
  void quit(int status) override {
    record("quit " + std::to_string(status));
    quits.push_back(status);
  }
  void restart(bool show_window) override {
    record("restart");
    ++restarts;
    restart_shows_window = show_window;
  }
  void reply_to_termination(bool yes) override {
    record(yes ? "reply yes" : "reply no");
    termination_replies.push_back(yes);
  }

  platform::Error install_app_menu(const std::vector<menu::AppSubmenu>& menu,
                                   const std::vector<std::string>& more) override {
    record("app-menu");
    app_menu = menu;
    more_actions = more;
    return std::nullopt;
  }
  void set_app_menu_item(const std::string& id, const std::string& text, bool enabled) override {
    record("app-menu-item " + id + " " + text + (enabled ? "" : " (disabled)"));
    app_menu_items[id] = {text, enabled};
  }
  void set_app_menu_rows(const std::vector<menu::RenderedItem>& rows) override { app_menu_rows = rows; }
  std::optional<std::string> focused_window() const override { return focused; }
  void toggle_inspector(const std::string& view) override { record("inspector " + view); }

  platform::Error install_tray(const platform::TraySpec& spec) override {
    record("tray " + spec.id);
    if (tray_error) return tray_error;
    tray = true;
    tray_spec = spec;
    tray_tooltip = spec.tooltip;
    return std::nullopt;
  }
  bool has_tray() const override { return tray; }
  void set_tray_text(const std::string& title, const std::string& tooltip) override {
    tray_title = title;
    tray_tooltip = tooltip;
  }
  platform::Error set_tray_menu(const std::vector<menu::RenderedItem>& items) override {
    record("tray-menu");
    if (tray_menu_error) return tray_menu_error;
    tray_menus.push_back(items);
    return std::nullopt;
  }
  // The labels of the menu now shown.
  std::vector<std::string> tray_labels() const {
    std::vector<std::string> labels;
    if (tray_menus.empty()) return labels;
    for (const auto& item : tray_menus.back()) labels.push_back(item.type == menu::RenderedItem::Type::Separator ? "---" : item.text);
    return labels;
  }

 private:
  void record(std::string entry) {
    if (runtime_.in_worker()) off_main_calls.push_back(entry);
    log.push_back(std::move(entry));
  }

  void remove_window(const std::string& label) {
    windows.erase(label);
    views_.erase(label);
    for (auto it = owners_.begin(); it != owners_.end();) {
      if (it->second == label) {
        views_.erase(it->first);
        it = owners_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const WorkerAware& runtime_;
  std::set<std::string> views_;
  std::map<std::string, std::string> owners_;  // header view → its window
  std::map<std::string, plan::PageSnapshot> pages_;
  std::map<std::string, double> zooms_;
  std::map<std::string, std::vector<std::function<void()>>> first_page_waits_;
};

}  // namespace tallowby::desktop::testing
