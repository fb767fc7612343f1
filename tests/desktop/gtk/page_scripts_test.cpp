// The page scripts on real web views with the shell's web process extension: a tab's page gets the
// computer-audio object in its main frame and its messages reach the logic as that view's; no
// other frame and not the tab's header gets a channel; results, samples as bytes, reach the page.
// The pages' web process started with the platform is the one the first page runs in, and what the
// start leaves until the first page has loaded waits for that load.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/events.h"
#include "desktop/platform/gtk/gtk_platform.h"
#include "desktop/tabs/site.h"

namespace tallowby::desktop::platform::gtk {
namespace {

// Lets every navigation through and records what the logic would hear.
class RecordingEvents final : public Events {
 public:
  struct AudioMessage {
    std::string view, body;
    bool main_frame = false;
    std::string page_url;
  };
  std::vector<std::string> loaded;
  std::vector<AudioMessage> audio;
  std::vector<AudioMessage> calls;
  std::vector<std::string> closed;

  void window_close_requested(const std::string&) override {}
  void window_focused(const std::string&) override {}
  PolicyAnswer navigation_requested(const std::string&, const std::string&, bool, bool) override {
    return PolicyAnswer::Allow;
  }
  // While `popups` is set, a page's window request becomes a pop-up with the computer-audio object.
  std::optional<std::string> new_window_requested(const std::string&, const std::string&,
                                                  const WindowFeatures& features) override {
    if (!popups) return std::nullopt;
    PopupSpec spec;
    spec.label = "popup-" + std::to_string(++popup_count);
    spec.title = "Tallowby";
    spec.site.system_audio_script = std::string(tabs::system_audio_source());
    spec.features = features;
    if (popups->create_popup_window(spec)) return std::nullopt;
    return spec.label;
  }
  Platform* popups = nullptr;
  int popup_count = 0;
  void load_started(const std::string&, const std::string&) override {}
  void open_in_new_window(const std::string&, const std::string&) override {}
  void tray_host_changed(bool) override {}
  void load_committed(const std::string&, const std::string&) override {}
  void load_finished(const std::string& view) override { loaded.push_back(view); }
  void load_failed(const std::string&, const std::string&) override {}
  void page_state_changed(const std::string&) override {}
  void media_capture_requested(const std::string&, const std::string&, bool, std::function<void(bool)> decide) override {
    decide(false);
  }
  void web_process_terminated(const std::string&, const std::string&) override {}
  void system_audio_message(const std::string& view, const std::string& body, bool main_frame,
                            const std::string& page_url) override {
    audio.push_back({view, body, main_frame, page_url});
  }
  void webrtc_wanted(const std::string& view, bool main_frame, const std::string& page_url) override {
    calls.push_back({view, "needs-webrtc", main_frame, page_url});
  }
  void view_closed(const std::string& view) override { closed.push_back(view); }
  std::optional<std::string> download_requested(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void download_finished(const std::string&) override {}
  void download_failed(const std::string&, const std::string&) override {}
  void menu_action(const std::string&) override {}
  TerminateAnswer terminate_requested() override { return TerminateAnswer::Now; }
  std::optional<std::string> front_tab() override { return std::nullopt; }
  void header_action(const std::string&, const std::string&) override {}
  void header_window_action(const std::string&, const std::string&) override {}
  void header_loaded(const std::string& view) override { loaded.push_back(view); }
};

// Runs the main loop until `done` holds or 20 s have passed.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(2000);
  }
  return true;
}

// The engine's web processes among this process's descendants (in the sandbox, bubblewrap's
// children).
std::vector<int> web_processes() {
  std::vector<int> found;
  std::vector<int> pending{static_cast<int>(::getpid())};
  while (!pending.empty()) {
    const int pid = pending.back();
    pending.pop_back();
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (int child = 0; children >> child;) {
        pending.push_back(child);
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "WebKitWebProces") found.push_back(child);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A server on the loopback address whose connections wait, unanswered, until `answer`.
class LoopbackServer {
 public:
  LoopbackServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackServer() {
    if (listener_ >= 0) ::close(listener_);
  }
  bool listening() const { return port_ != 0; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Answers the first waiting request with `html`, once the whole request has arrived.
  bool answer(const std::string& html) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) != 1) return false;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    std::string request;
    char buffer[4096];
    pollfd readable{connection, POLLIN, 0};
    while (request.find("\r\n\r\n") == std::string::npos && ::poll(&readable, 1, 10000) == 1) {
      const ssize_t got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
    const bool sent = ::write(connection, response.data(), response.size()) == static_cast<ssize_t>(response.size());
    ::close(connection);
    return sent && request.find("\r\n\r\n") != std::string::npos;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

class PageScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // One application for the process: its object path can be exported only once.
    static GtkApplication* const shared = [] {
      auto* app = gtk_application_new("app.tallowby.pagescripts", G_APPLICATION_NON_UNIQUE);
      GError* error = nullptr;
      if (!g_application_register(G_APPLICATION(app), nullptr, &error)) g_clear_error(&error);
      return app;
    }();
    app_ = shared;
    ASSERT_TRUE(g_application_get_is_registered(G_APPLICATION(app_)));
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowby-page-scripts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    data_dir_ = pattern;
    platform_ = std::make_unique<GtkPlatform>(app_, data_dir_, TALLOWBY_WEB_EXTENSIONS_DIR);
    platform_->attach(events_);
  }
  void TearDown() override {
    platform_.reset();
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }
  // The script's result as JSON text, once the engine has answered.
  std::optional<std::string> evaluate(const std::string& view, const std::string& script) {
    bool answered = false;
    std::optional<std::string> result;
    EXPECT_TRUE(platform_->evaluate_script(view, script, [&](std::optional<std::string> value) {
      result = std::move(value);
      answered = true;
    }));
    EXPECT_TRUE(spin_until([&] { return answered; })) << "no answer from " << view;
    return result;
  }

  // Tab `n`'s window on `page_url`, with the computer-audio object.
  static TabWindowSpec tab_spec(int n, const std::string& page_url) {
    TabWindowSpec spec;
    spec.label = "tab-" + std::to_string(n);
    spec.header_label = "header-" + std::to_string(n);
    spec.title = "Tallowby";
    spec.page_url = page_url;
    spec.header_url = "tallowby://localhost/header.html";
    spec.site.system_audio_script = std::string(tabs::system_audio_source());
    return spec;
  }
  bool loaded(const std::string& view) const {
    return std::find(events_.loaded.begin(), events_.loaded.end(), view) != events_.loaded.end();
  }

  GtkApplication* app_ = nullptr;
  std::filesystem::path data_dir_;
  RecordingEvents events_;
  std::unique_ptr<GtkPlatform> platform_;
};

TEST_F(PageScripts, OnlyThePageGetsTheAudioObjectAndItsMessagesNameTheView) {
  // A page with a frame of its own, to show that only the main frame gets the object.
  auto spec = tab_spec(1, "data:text/html,<title>page</title><iframe srcdoc='<p>frame</p>'></iframe>");
  ASSERT_EQ(platform_->create_tab_window(spec), std::nullopt);
  ASSERT_TRUE(spin_until([&] { return loaded("tab-1") && loaded("header-1"); }));

  EXPECT_EQ(evaluate("tab-1", "window.tallowbyDesktop.systemAudio.version"), "1");
  // The page object took its channel off the window; the frame (of the page's origin, so the test
  // can look into it) never had one, neither as a function nor as an engine message handler.
  const char* const no_channel[] = {
      "typeof window.tallowbySystemAudio",
      "typeof window.frames[0].tallowbyDesktop",
      "typeof window.frames[0].tallowbySystemAudio",
      "typeof window.frames[0].tallowbyCalls",
      "typeof window.frames[0].webkit?.messageHandlers?.tallowbySystemAudio",
      "typeof window.webkit?.messageHandlers?.tallowbySystemAudio",
  };
  for (const char* script : no_channel) EXPECT_EQ(evaluate("tab-1", script), "\"undefined\"") << script;
  EXPECT_EQ(evaluate("header-1", "typeof window.tallowbyDesktop"), "\"undefined\"");

  evaluate("tab-1", "window.tallowbyDesktop.systemAudio.listSources(); true");
  ASSERT_TRUE(spin_until([&] { return !events_.audio.empty(); }));
  EXPECT_EQ(events_.audio[0].view, "tab-1");
  EXPECT_EQ(events_.audio[0].body, "sources");
  EXPECT_TRUE(events_.audio[0].main_frame);
  EXPECT_TRUE(events_.audio[0].page_url.starts_with("data:text/html,")) << events_.audio[0].page_url;

  // The shell's answers reach the page: the list its promise waits for, and samples as an
  // Int16Array over the bytes sent (little-endian 1, -1, 32767).
  using ::tallowby::audio::PageMessage;
  evaluate("tab-1", "window.tallowbyDesktop.systemAudio.listSources().then((list) => { document.title = "
                    "'sources ' + JSON.stringify(list); }); true");
  platform_->send_system_audio("tab-1", PageMessage::Sources, R"([{"id":"a"}])", {});
  EXPECT_TRUE(spin_until([&] { return evaluate("tab-1", "document.title") == R"("sources [{\"id\":\"a\"}]")"; }));
  // A capture's channel: blocks written before "started" wait for it, and come in order.
  evaluate("tab-1", "const audio = window.tallowbyDesktop.systemAudio; const heard = []; audio.onSamples((s) => { "
                    "heard.push(Array.from(s).join(',')); document.title = s.constructor.name + ' ' + heard.join(' '); "
                    "}); audio.start(); true");
  auto channel = platform_->open_sample_channel("tab-1");
  ASSERT_NE(channel, nullptr);
  const std::uint8_t block[] = {1, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0};
  const std::uint8_t second[] = {2, 0, 3, 0};
  EXPECT_TRUE(channel->write(block));
  platform_->send_system_audio("tab-1", PageMessage::Started, "", {});
  EXPECT_TRUE(channel->write(second));
  EXPECT_TRUE(spin_until([&] { return evaluate("tab-1", "document.title") == R"("Int16Array 1,-1,32767,0 2,3")"; }));
  // Without a channel, a block goes with the engine's messages.
  platform_->send_system_audio("tab-1", PageMessage::Samples, "", second);
  EXPECT_TRUE(spin_until([&] { return evaluate("tab-1", "document.title") == R"("Int16Array 1,-1,32767,0 2,3 2,3")"; }));
  // "ended" closes the page's end: the shell's writes fail from then on.
  platform_->send_system_audio("tab-1", PageMessage::Ended, "over", {});
  EXPECT_TRUE(spin_until([&] { return !channel->write(second); })) << "the page kept reading after its end";
  channel->close();
  EXPECT_FALSE(channel->write(second));
  events_.audio.clear();

  // A second tab's page has channels of its own.
  spec.label = "tab-2";
  spec.header_label = "header-2";
  ASSERT_EQ(platform_->create_tab_window(spec), std::nullopt);
  ASSERT_TRUE(spin_until([&] { return loaded("tab-2"); }));
  events_.audio.clear();
  evaluate("tab-2", "window.tallowbyDesktop.systemAudio.stop(); window.tallowbyDesktop.systemAudio.listSources(); true");
  ASSERT_TRUE(spin_until([&] { return !events_.audio.empty(); }));
  EXPECT_EQ(events_.audio[0].view, "tab-2");
  EXPECT_TRUE(events_.audio[0].main_frame);

  platform_->destroy_window("tab-1");
  EXPECT_TRUE(spin_until([&] {
    return std::find(events_.closed.begin(), events_.closed.end(), "tab-1") != events_.closed.end();
  }));
}

// While the view loads another address, the document that posts is still the one it holds: the
// message carries that document's address, not the one being loaded.
TEST_F(PageScripts, AMessageIsJudgedByTheDocumentThatPostedNotByTheLoadUnderWay) {
  // A server that takes the connection and never answers: the load stays under way.
  LoopbackServer server;
  ASSERT_TRUE(server.listening());
  const std::string pending = server.url("/service-page");

  const std::string document = "data:text/html,<title>another site</title>";
  ASSERT_EQ(platform_->create_tab_window(tab_spec(1, document)), std::nullopt);
  ASSERT_TRUE(spin_until([&] { return loaded("tab-1"); }));
  const std::string shown = platform_->page_snapshot("tab-1")->url;
  ASSERT_TRUE(shown.starts_with("data:text/html,")) << shown;
  EXPECT_EQ(platform_->page_snapshot("tab-1")->committed_url, shown);
  platform_->load_url("tab-1", pending);
  ASSERT_TRUE(spin_until([&] { return platform_->page_snapshot("tab-1")->url == pending; }));
  EXPECT_EQ(platform_->page_snapshot("tab-1")->committed_url, shown);

  evaluate("tab-1", "window.tallowbyDesktop.systemAudio.listSources(); true");
  ASSERT_TRUE(spin_until([&] { return !events_.audio.empty(); }));
  EXPECT_EQ(events_.audio[0].page_url, shown);
  platform_->destroy_window("tab-1");
}

// A start that shows a window has the pages' web process started with the platform, before any
// page: the first page runs in that one (it outlives the view that held it, and no other starts
// for the page), with its scripts and channels.
TEST_F(PageScripts, TheFirstPageRunsInTheWebProcessStartedBeforeIt) {
  platform_.reset();
  const auto before = web_processes();  // earlier tests' processes may still be on their way out
  const auto started_since = [&before] {
    std::vector<int> since;
    const auto now = web_processes();
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(since));
    return since;
  };
  platform_ = std::make_unique<GtkPlatform>(app_, data_dir_, TALLOWBY_WEB_EXTENSIONS_DIR, GtkPlatform::PagesProcess::now);
  platform_->attach(events_);
  std::vector<int> early;
  ASSERT_TRUE(spin_until([&] { return !(early = started_since()).empty(); })) << "no web process before any page";
  ASSERT_EQ(early.size(), 1u);

  ASSERT_EQ(platform_->create_tab_window(tab_spec(1, "data:text/html,<title>page</title>")), std::nullopt);
  ASSERT_TRUE(spin_until([&] { return loaded("tab-1") && loaded("header-1"); }));
  EXPECT_EQ(evaluate("tab-1", "window.tallowbyDesktop.systemAudio.version"), "1");
  // The page's process and the headers' one.
  const auto running = started_since();
  EXPECT_EQ(running.size(), 2u);
  EXPECT_NE(std::find(running.begin(), running.end(), early[0]), running.end())
      << "the first page did not take the web process started for it";
}

// The rest of the start, and the first header, wait for the first tab's page to load, not for the
// window's first frame: while the page's server has not answered neither runs; both do once the
// page has loaded, the rest after the load was reported. A window closed before its page loaded
// runs the rest all the same.
TEST_F(PageScripts, WhatWaitsForTheFirstPageRunsOnceItHasLoaded) {
  LoopbackServer server;
  ASSERT_TRUE(server.listening());
  ASSERT_EQ(platform_->create_tab_window(tab_spec(1, server.url("/first"))), std::nullopt);
  platform_->present_window("tab-1");
  bool ran = false;
  bool reported_before = false;
  platform_->after_first_page("tab-1", [&] {
    ran = true;
    reported_before = loaded("tab-1");
  });
  // Well past the window's first frames, and short of the wait's limit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  spin_until([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_FALSE(ran) << "ran before the page had loaded";
  EXPECT_FALSE(loaded("header-1")) << "the first header loaded before its page";
  ASSERT_TRUE(server.answer("<title>first</title>"));
  ASSERT_TRUE(spin_until([&] { return ran; }));
  EXPECT_TRUE(reported_before);
  EXPECT_TRUE(spin_until([&] { return loaded("header-1"); }));
  platform_->destroy_window("tab-1");

  ASSERT_EQ(platform_->create_tab_window(tab_spec(2, server.url("/never"))), std::nullopt);
  bool ran_after_close = false;
  platform_->after_first_page("tab-2", [&] { ran_after_close = true; });
  platform_->destroy_window("tab-2");
  EXPECT_TRUE(spin_until([&] { return ran_after_close; }));
}

// A page object kept past its document speaks for no one: a page that kept the object of the blank
// window it opened cannot post through it once that window shows another document, although the
// view's page is then one that may.
TEST_F(PageScripts, AChannelKeptPastItsDocumentIsNotHeard) {
  events_.popups = platform_.get();
  ASSERT_EQ(platform_->create_tab_window(tab_spec(1, "data:text/html,<title>opener</title>")), std::nullopt);
  ASSERT_TRUE(spin_until([&] { return loaded("tab-1"); }));
  EXPECT_EQ(evaluate("tab-1", "window.opened = window.open(''); window.kept = window.opened && "
                              "window.opened.tallowbyDesktop && window.opened.tallowbyDesktop.systemAudio; typeof window.kept"),
            "\"object\"") << "the blank window's page object";
  ASSERT_TRUE(platform_->has_view("popup-1"));
  const std::string next = "data:text/html,<title>the next document</title>";
  platform_->load_url("popup-1", next);
  ASSERT_TRUE(spin_until([&] { return platform_->page_snapshot("popup-1")->committed_url == next; }));
  EXPECT_EQ(evaluate("tab-1", "window.kept.listSources(); window.kept.start(); 'posted'"), "\"posted\"");
  // The window's own document is heard; what was posted through the kept object came before it.
  evaluate("popup-1", "window.tallowbyDesktop.systemAudio.stop(); window.tallowbyDesktop.systemAudio.listSources(); true");
  ASSERT_TRUE(spin_until([&] { return !events_.audio.empty(); }));
  ASSERT_EQ(events_.audio.size(), 1u) << events_.audio[0].body;
  EXPECT_EQ(events_.audio[0].view, "popup-1");
  EXPECT_EQ(events_.audio[0].body, "sources");
  platform_->destroy_window("popup-1");
  platform_->destroy_window("tab-1");
}

// The engine is built without WebRTC on this kind of machine; where it has WebRTC the stand-in
// leaves the engine's own constructor, and a call runs in the tab.
TEST_F(PageScripts, StartingACallWithoutWebRtcTellsTheShellAndFails) {
  auto spec = tab_spec(1, "data:text/html,<title>call</title>");
  spec.site.webrtc_stand_in_script = std::string(tabs::webrtc_stand_in_source());
  ASSERT_EQ(platform_->create_tab_window(spec), std::nullopt);
  ASSERT_TRUE(spin_until([&] { return loaded("tab-1"); }));
  if (platform_->web_engine().webrtc) {
    EXPECT_EQ(evaluate("tab-1", "RTCPeerConnection.name"), "\"RTCPeerConnection\"");
    GTEST_SKIP() << "this engine has WebRTC: calls run in the tab";
  }
  EXPECT_EQ(evaluate("tab-1", "(() => { try { new RTCPeerConnection(); return 'made'; } catch (e) { return e.name + ': ' + "
                              "e.message; } })()"),
            "\"NotSupportedError: WebRTC is not available in this web engine\"");
  ASSERT_TRUE(spin_until([&] { return !events_.calls.empty(); }));
  EXPECT_EQ(events_.calls[0].view, "tab-1");
  EXPECT_TRUE(events_.calls[0].main_frame);
}

}  // namespace
}  // namespace tallowby::desktop::platform::gtk
