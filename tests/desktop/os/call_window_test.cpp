// The call window's backend against a browser the test plays on the other ends of its socket
// pairs: the set-up and each call's clean slate in their order, the framing of the pipe (split,
// joined, broken and oversized messages), which document a channel call comes from, the policy
// main-frame documents give their frames, and how the browser's end is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../fake_processes.h"
#include "../threaded_runtime.h"
#include "desktop/platform/linux/call_window/chromium_call_windows.h"
#include "desktop/platform/linux/call_window/devtools_frames.h"

namespace tallowby::desktop::platform::os {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The test's own thread plays two parts in turn: the browser, which reads commands and sends
// answers and events, and the shell's main thread, whose queued work runs when the runtime is
// pumped. Opening a window records a child process, and the test takes the far ends of the pipes
// from that record. What the backend reports lands in a recorder, read once pumping has made an
// expected condition true. Four of the five tests open one window and play it up to its first
// navigation; the last starts a browser for each way of ending.
constexpr const char* page_target = "PAGE";
constexpr const char* session_id = "SESSION";
constexpr const char* call_url = "https://tallowby.com/events/7/call";

struct Recorded : CallWindowEvents {
  struct Message {
    std::string body;
    bool main_frame;
    // Empty when the call's context is not known, as for the destroyed and the never announced one
    // in the main-frame test.
    std::string origin;
    bool operator==(const Message&) const = default;
  };
  std::vector<std::string> committed, navigations, closed;
  std::vector<Message> messages;
  // The answer the backend gets when it asks about a navigation. A test clears it to see the main
  // frame's request fail.
  bool allow_navigation = true;

  void call_window_committed(const std::string&, const std::string& url) override { committed.push_back(url); }
  bool call_window_navigation(const std::string&, const std::string& url) override {
    navigations.push_back(url);
    return allow_navigation;
  }
  void call_window_open_requested(const std::string&, const std::string&, bool) override {}
  void call_window_message(const std::string&, const std::string& body, bool main_frame,
                           const std::string& origin) override {
    messages.push_back({body, main_frame, origin});
  }
  void call_window_closed(const std::string&, const std::string& reason) override { closed.push_back(reason); }
};

// The browser's side of the pipe: commands come in on its descriptor 3, events go out on 4.
class FakeBrowser {
 public:
  // `idle` runs while the browser waits for a command: the shell's main thread at work.
  FakeBrowser(int commands, int events, std::function<void()> idle)
      : commands_(commands), events_(events), idle_(std::move(idle)) {}
  ~FakeBrowser() { hang_up(); }

  // Marks both descriptors -1 after closing them, so that the destructor, running after an
  // explicit call, cannot close a number that has since been given to another file.
  void hang_up() {
    if (commands_ >= 0) ::close(commands_);
    if (events_ >= 0) ::close(events_);
    commands_ = events_ = -1;
  }

  // Returns one command a call and keeps the rest: if a single read brings two commands with their
  // NULs, the second call finds its command in `pending_` and does not touch the socket. It throws
  // on silence or a closed end, so a stuck shell fails the test instead of hanging it.
  json next_command() {
    for (;;) {
      if (const auto end = pending_.find('\0'); end != std::string::npos) {
        auto command = json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        return command;
      }
      // Set anew before each read, so the 10 seconds limit the silence between reads, not the time
      // a long command takes to arrive.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      pollfd ready{commands_, POLLIN, 0};
      // Waits 2 ms at a time so that the main thread's work runs in between. A command that
      // depends on that work would otherwise never be sent. An interrupted poll returns -1 and
      // counts as nothing ready.
      while (::poll(&ready, 1, 2) <= 0) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no command from the shell in 10 s");
        idle_();
      }
      char buffer[65536];
      const auto n = ::recv(commands_, buffer, sizeof buffer, 0);
      if (n <= 0) throw std::runtime_error("the shell's end closed");
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // A send may take only part of the bytes, so the loop goes on with the remainder. MSG_NOSIGNAL
  // turns a closed peer into an error, and so into an exception, where SIGPIPE would end the whole
  // test program.
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(events_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("the shell stopped reading");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // A NUL ends each message. It cannot occur inside one, because dump() escapes control
  // characters. The terminator is built with a length, since the literal "\0" would append as an
  // empty string.
  void send(const json& message) { write(message.dump() + std::string(1, '\0')); }
  // Sends an event of the attached page, marked by its session. Events of the browser as a whole,
  // such as Target.targetCreated, go through send() without one.
  void event(std::string_view method, json params) {
    send({{"method", method}, {"params", std::move(params)}, {"sessionId", session_id}});
  }

  // Answers every command with an empty result until one named `method`, which it returns
  // unanswered; the methods seen on the way are added to `seen`.
  json answer_until(std::string_view method, std::vector<std::string>* seen = nullptr) {
    for (;;) {
      auto command = next_command();
      const auto name = command.value("method", "");
      if (name == method) return command;
      if (seen) seen->push_back(name);
      answer(command, json::object());
    }
  }
  // Repeats the command's id, which ties the answer to its command, and its session only if it had
  // one: commands to the browser itself carry none.
  void answer(const json& command, json result) {
    json answer = {{"id", command["id"]}, {"result", std::move(result)}};
    if (command.contains("sessionId")) answer["sessionId"] = command["sessionId"];
    send(answer);
  }

 private:
  int commands_, events_;
  std::function<void()> idle_;
  // Bytes read but not yet returned; they may hold several commands or end in the middle of one.
  std::string pending_;
};

class ChromiumCallWindowTest : public ::testing::Test {
 protected:
  ChromiumCallWindowTest() : windows_(processes_, runtime_) { windows_.attach(events_); }
  // Runs while all the members still exist: the recorder is detached first, then the windows are
  // closed, and the runtime stops last.
  ~ChromiumCallWindowTest() override {
    windows_.detach();
    windows_.close_all(std::chrono::milliseconds(0));
    runtime_.stop();
  }

  CallWindowSpec spec() const {
    CallWindowSpec spec;
    spec.label = "call-1";
    spec.browser = "/usr/bin/chromium";
    // The single cookie is what makes the set-up ask for Network.setCookie; a page without cookies
    // skips that step.
    spec.page = {call_url,
                 {{"session", "s3cret", "https://tallowby.com/", "tallowby.com", true}},
                 {"https://tallowby.com"},
                 "https://tallowby.com"};
    spec.page_script = "/* the page object */";
    // Binding calls must carry this name to be delivered; the main-frame test sends one under
    // another name and expects it dropped.
    spec.channel = "tallowbySystemAudio";
    return spec;
  }

  // Opens the window and plays the browser up to the window's page, attached.
  FakeBrowser& open_window() {
    EXPECT_EQ(windows_.open(spec()), std::nullopt);
    // Takes the first child, so this helper serves one window a test. Its first descriptor brings
    // commands and its second takes events.
    const auto& descriptors = processes_.children.at(0).descriptors;
    browser_ = std::make_unique<FakeBrowser>(descriptors.at(0), descriptors.at(1), [this] { runtime_.pump(); });
    auto targets = browser_->answer_until("Target.getTargets");
    browser_->answer(targets, {{"targetInfos", json::array({{{"targetId", page_target}, {"type", "page"},
                                                             {"url", "data:text/html,opening"}}})}});
    auto attach = browser_->answer_until("Target.attachToTarget");
    EXPECT_EQ(attach["params"]["targetId"], page_target);
    // From here on the page's events carry this session, and the commands for the page are
    // expected to carry it too.
    browser_->answer(attach, {{"sessionId", session_id}});
    return *browser_;
  }

  // Plays the set-up through to the call page's navigation; returns the methods asked before it.
  std::vector<std::string> set_up(FakeBrowser& browser) {
    std::vector<std::string> seen;
    // The navigation is kept, not answered, so a test can check its address and session. Whatever
    // came before it got an empty result.
    navigation_ = browser.answer_until("Page.navigate", &seen);
    return seen;
  }

  // Pumps before each check and gives up after 10 seconds with false, so the caller's assertion
  // can name the case that failed.
  template <typename Condition>
  bool settle(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      runtime_.pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The order matters: the windows are built from the processes and the runtime and report to the
  // recorder, so they come after these and are destroyed before them.
  testing::FakeProcesses processes_;
  testing::ThreadedRuntime runtime_{1};
  Recorded events_;
  ChromiumCallWindows windows_;
  std::unique_ptr<FakeBrowser> browser_;
  json navigation_;
};

TEST_F(ChromiumCallWindowTest, EachCallClearsTheWindowThenSignsInThenLoads) {
  auto& browser = open_window();
  const auto seen = set_up(browser);
  EXPECT_EQ(navigation_["params"]["url"], call_url);
  EXPECT_EQ(navigation_["sessionId"], session_id);
  // The position of a method's first request, or the size of `seen` if it was never asked.
  const auto at = [&](const std::string& method) {
    return std::find(seen.begin(), seen.end(), method) - seen.begin();
  };
  // Needed before the order checks: a missing Network.setCookie would get the position past the
  // end, which is greater than any other, and the checks below would pass without it.
  for (const auto* method : {"Runtime.addBinding", "Page.addScriptToEvaluateOnNewDocument", "Fetch.enable",
                             "Network.clearBrowserCookies", "Storage.clearDataForOrigin", "Browser.resetPermissions",
                             "Network.setCookie", "Browser.grantPermissions"}) {
    EXPECT_LT(at(method), static_cast<long>(seen.size())) << method << " was never asked";
  }
  EXPECT_LT(at("Fetch.enable"), at("Network.clearBrowserCookies"));
  // The other way round, the clearing would remove the session cookie just set. The same holds for
  // the permissions below, where a late reset would undo the grant.
  EXPECT_LT(at("Network.clearBrowserCookies"), at("Network.setCookie"));
  EXPECT_LT(at("Storage.clearDataForOrigin"), at("Network.setCookie"));
  EXPECT_LT(at("Browser.resetPermissions"), at("Browser.grantPermissions"));

  // The next call in the same window, signed out: cleared again, and no session set.
  auto page = spec().page;
  page.url = "https://tallowby.com/events/8/call";
  page.cookies.clear();
  // The first navigation is still unanswered here, so this also shows that a new load does not
  // wait for the previous one to finish.
  windows_.load("call-1", page);
  std::vector<std::string> again;
  const auto next = browser.answer_until("Page.navigate", &again);
  EXPECT_EQ(next["params"]["url"], page.url);
  // The list is exact. The binding, the page script and Fetch.enable belong to the window and are
  // not asked again, and Network.setCookie is absent because the page has no cookies.
  EXPECT_THAT(again, ElementsAre("Network.clearBrowserCookies", "Browser.resetPermissions",
                                 "Storage.clearDataForOrigin", "Browser.grantPermissions"));
}

TEST_F(ChromiumCallWindowTest, MessagesArriveWholeWhateverTheReadsAndOnlyWellFormedOnes) {
  auto& browser = open_window();
  set_up(browser);
  // Announces context 1, which the binding calls below name by default.
  browser.event("Runtime.executionContextCreated",
                {{"context", {{"id", 1}, {"origin", "https://tallowby.com"},
                              {"auxData", {{"frameId", page_target}, {"isDefault", true}}}}}});
  // Returns the text without its NUL, so that the cases can cut, join and end messages as they
  // like.
  const auto binding = [](std::string payload, long long context = 1) {
    return json{{"method", "Runtime.bindingCalled"},
                {"params", {{"name", "tallowbySystemAudio"}, {"payload", std::move(payload)},
                            {"executionContextId", context}}},
                {"sessionId", session_id}}
        .dump();
  };
  const std::string nul(1, '\0');
  const std::string large(1u << 20, 'x');
  // The payload alone is one byte over the limit, so the message around it is too. The reader must
  // drop it and still find the start of the next one.
  const std::string oversized(DevToolsFrames::max_message_bytes + 1, 'x');
  // The split case writes bytes 0 to 9, then 10 to 29, then the rest with its NUL, so the message
  // is complete only at the third write.
  const struct {
    const char* name;
    std::vector<std::string> writes;  // each written on its own, the last one ends the case
    std::vector<std::string> delivered;
  } cases[] = {
      {"one message split across reads", {binding("a").substr(0, 10), binding("a").substr(10, 20),
                                          binding("a").substr(30) + nul}, {"a"}},
      {"several in one read", {binding("a") + nul + binding("b") + nul + binding("c") + nul}, {"a", "b", "c"}},
      {"garbage and non-objects", {"not json" + nul + "[1,2]" + nul + "\"text\"" + nul + "42" + nul + nul +
                                   binding("after") + nul}, {"after"}},
      {"an answer nobody asked for", {json{{"id", 9999}, {"result", json::object()}}.dump() + nul +
                                      json{{"id", -1}, {"result", json::object()}}.dump() + nul + binding("z") + nul},
       {"z"}},
      {"a field of the wrong type", {json{{"method", "Runtime.bindingCalled"}, {"sessionId", session_id},
                                          {"params", {{"name", 7}, {"executionContextId", "one"}}}}.dump() + nul +
                                     binding("fine") + nul}, {"fine"}},
      {"a long message", {binding(large) + nul}, {large}},
      {"an oversized message, then the next", {binding(oversized) + nul + binding("next") + nul}, {"next"}},
  };
  // The cases share one connection, so each one also shows that the broken input before it left
  // the reader working.
  for (const auto& c : cases) {
    events_.messages.clear();
    for (const auto& bytes : c.writes) {
      browser.write(bytes);
      // A pause makes the reader see the writes as separate reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Messages arrive in order, so once the last expected body is there the earlier ones are too,
    // and comparing the whole list shows any that should have been dropped.
    const auto last = c.delivered.back();
    ASSERT_TRUE(settle([&] { return !events_.messages.empty() && events_.messages.back().body == last; })) << c.name;
    std::vector<std::string> bodies;
    for (const auto& message : events_.messages) bodies.push_back(message.body);
    EXPECT_EQ(bodies, c.delivered) << c.name;
  }
}

TEST_F(ChromiumCallWindowTest, OnlyTheMainFramesOwnDocumentCountsAsTheMainFrame) {
  auto& browser = open_window();
  set_up(browser);
  const auto context = [&](int id, const char* frame, bool main_world, const char* origin) {
    browser.event("Runtime.executionContextCreated",
                  {{"context", {{"id", id}, {"origin", origin},
                                {"auxData", {{"frameId", frame}, {"isDefault", main_world}}}}}});
  };
  // Context 1 alone should count as the main frame. Context 2 is another frame of the same origin,
  // 3 is a separate script world in the main frame, 4 is destroyed before it calls, and 5 is never
  // announced.
  context(1, page_target, true, "https://tallowby.com");
  context(2, "FRAME", true, "https://tallowby.com");
  context(3, page_target, false, "https://tallowby.com");
  context(4, page_target, true, "https://gone.example");
  browser.event("Runtime.executionContextDestroyed", {{"executionContextId", 4}});
  for (const int id : {1, 2, 3, 4, 5}) {
    browser.event("Runtime.bindingCalled",
                  {{"name", "tallowbySystemAudio"}, {"payload", std::to_string(id)}, {"executionContextId", id}});
  }
  browser.event("Runtime.bindingCalled", {{"name", "another"}, {"payload", "6"}, {"executionContextId", 1}});
  // Marks the end: when 7 has arrived, the call named "another" before it has been dealt with.
  // Seven calls are sent and six are expected.
  browser.event("Runtime.bindingCalled", {{"name", "tallowbySystemAudio"}, {"payload", "7"}, {"executionContextId", 1}});
  ASSERT_TRUE(settle([&] { return events_.messages.size() == 6; }));
  EXPECT_THAT(events_.messages, ElementsAre(Recorded::Message{"1", true, "https://tallowby.com"},
                                            Recorded::Message{"2", false, "https://tallowby.com"},
                                            Recorded::Message{"3", false, "https://tallowby.com"},
                                            Recorded::Message{"4", false, ""}, Recorded::Message{"5", false, ""},
                                            Recorded::Message{"7", true, "https://tallowby.com"}));
}

TEST_F(ChromiumCallWindowTest, MainFrameDocumentsKeepTheCameraFromOtherOriginsFrames) {
  auto& browser = open_window();
  // A commit of the opening page, before the call's page is asked for, is nobody's business.
  browser.event("Page.frameNavigated", {{"frame", {{"id", page_target}, {"url", "data:text/html,opening"}}}});
  set_up(browser);
  // Returns the very next command as the reply to the pause, so nothing else may be on its way
  // from the shell. A status code in `extra` makes it a pause at the response; without one the
  // request has not been sent yet.
  const auto paused = [&](const char* id, const char* frame, json extra) {
    json params = {{"requestId", id}, {"frameId", frame}, {"request", {{"url", call_url}}}};
    params.update(extra);
    browser.event("Fetch.requestPaused", params);
    return browser.next_command();
  };
  const json headers = json::array({{{"name", "Content-Type"}, {"value", "text/html"}}});
  const auto main = paused("r1", page_target, {{"responseStatusCode", 200}, {"responseHeaders", headers}});
  EXPECT_EQ(main["method"], "Fetch.continueResponse");
  EXPECT_EQ(main["params"]["responseCode"], 200);
  // The policy is added after the headers the server sent, which stay as they were. Another
  // frame's response and a redirect, r2 and r3, go on unchanged.
  EXPECT_EQ(main["params"]["responseHeaders"],
            json::array({{{"name", "Content-Type"}, {"value", "text/html"}},
                         {{"name", "Permissions-Policy"}, {"value", "camera=(self), microphone=(self)"}}}));
  EXPECT_EQ(paused("r2", "FRAME", {{"responseStatusCode", 200}, {"responseHeaders", headers}})["method"],
            "Fetch.continueRequest");
  EXPECT_EQ(paused("r3", page_target, {{"responseStatusCode", 302}, {"responseHeaders", headers}})["method"],
            "Fetch.continueRequest");

  // Requests of the main frame are the logic's to judge; a frame's load freely.
  events_.allow_navigation = false;
  EXPECT_EQ(paused("r4", page_target, json::object())["method"], "Fetch.failRequest");
  EXPECT_EQ(paused("r5", "FRAME", json::object())["method"], "Fetch.continueRequest");
  // Only r4 was put to the logic: r1 and r3 were paused at their response, and r2 and r5 belong to
  // another frame.
  EXPECT_THAT(events_.navigations, ElementsAre(call_url));

  browser.event("Page.frameNavigated", {{"frame", {{"id", page_target}, {"url", call_url}}}});
  // A frame with a parent is not the main one, so its commit is not reported. With the opening
  // page's commit ignored too, two remain.
  browser.event("Page.frameNavigated", {{"frame", {{"id", "FRAME"}, {"parentId", page_target}, {"url", "x:"}}}});
  browser.event("Page.frameNavigated", {{"frame", {{"id", page_target}, {"url", "chrome-error://chromewebdata/"}}}});
  ASSERT_TRUE(settle([&] { return events_.committed.size() == 2; }));
  EXPECT_THAT(events_.committed, ElementsAre(call_url, "chrome-error://chromewebdata/"));
  // The page's address is the main frame's last commit, whichever engine shows it.
  EXPECT_EQ(windows_.page("call-1")->committed_url(), "chrome-error://chromewebdata/");
  windows_.load("call-1", spec().page);
  // Asking for a new load empties the address at once, before any commit, so the old page's
  // address is not taken for the new one's.
  EXPECT_EQ(windows_.page("call-1")->committed_url(), "");
}

TEST_F(ChromiumCallWindowTest, TheBrowsersEndIsAFailureUnlessTheShellOrTheUserClosedIt) {
  // An empty reason means a normal end. Exit code 0 is not enough for that: without a window or a
  // close by the shell it is still reported as a failure.
  const struct {
    const char* name;
    bool shows_window, shell_closes;
    bool normal;
    int code;
    const char* reason;
  } cases[] = {
      {"refused its profile", false, false, true, 21, "the browser of the call window ended unexpectedly"},
      {"crashed", true, false, false, 11, "the browser of the call window ended unexpectedly"},
      {"handed over before any window", false, false, true, 0,
       "the browser of the call window ended before its window showed"},
      {"closed by its user", true, false, true, 0, ""},
      {"closed by the shell before its window", false, true, true, 0, ""},
  };
  // Each case starts one browser, so `i` picks the case and its child process alike, and gives the
  // window a label of its own.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    events_.closed.clear();
    auto window = spec();
    window.label = "call-" + std::to_string(i);
    ASSERT_EQ(windows_.open(window), std::nullopt) << c.name;
    const auto& descriptors = processes_.children.at(i).descriptors;
    FakeBrowser browser(descriptors.at(0), descriptors.at(1), [this] { runtime_.pump(); });
    browser.answer_until("Target.setDiscoverTargets");
    if (c.shows_window) {
      browser.send({{"method", "Target.targetCreated"},
                    {"params", {{"targetInfo", {{"targetId", page_target}, {"type", "page"}, {"url", "data:x"}}}}}});
      // This request shows that the backend has taken in the new page. Ending the process earlier
      // could be reported as an end before any window.
      browser.answer_until("Target.attachToTarget");
    }
    if (c.shell_closes) {
      windows_.close(window.label);
      // Waits until the shell's request to close has reached the browser, so the end that follows
      // is the one it asked for.
      browser.answer_until("Browser.close");
    }
    processes_.end_child(i, c.normal, c.code);
    ASSERT_TRUE(settle([&] { return !events_.closed.empty(); })) << c.name;
    EXPECT_THAT(events_.closed, ElementsAre(c.reason)) << c.name;
    EXPECT_FALSE(windows_.is_open(window.label)) << c.name;
    // The process group is killed in every case, even after a normal exit.
    EXPECT_EQ(processes_.killed_groups.back(), static_cast<std::int32_t>(processes_.children.at(i).pid)) << c.name;
  }
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
