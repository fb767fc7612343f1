#include "desktop/platform/linux/call_window/chromium_call_windows.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/platform/linux/call_window/devtools_pipe.h"

namespace tallowby::desktop::platform::os {

using nlohmann::json;

namespace {

// A browser that was asked to close and has not ended by then is killed.
constexpr std::chrono::seconds close_grace{5};

constexpr std::string_view frame_media_policy = "camera=(self), microphone=(self)";

std::string text_of(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

struct ExecutionContext {
  std::string frame;
  std::string origin;
  bool main_world = false;
};

}  // namespace

struct ChromiumCallWindows::Window : std::enable_shared_from_this<Window> {
  ChromiumCallWindows* owner = nullptr;
  CallWindowSpec spec;
  std::int32_t pid = 0;
  std::unique_ptr<DevToolsPipe> pipe;
  // The application window's page: its target (also its main frame's id) and our session on it.
  std::string target;
  std::string session;
  std::map<std::uint64_t, std::function<void(const json&)>> answers;
  std::map<long long, ExecutionContext> contexts;
  std::set<std::string> refused_targets;
  bool exited = false;
  bool gone = false;
  // The shell asked it to close; its end is then no failure.
  bool closing = false;
  // The first call's page was asked for: commits before it are the opening page's.
  bool navigated = false;
  std::string committed_url;

  std::uint64_t command(std::string_view method, json params = json::object(), bool in_session = true,
                        std::function<void(const json&)> answer = nullptr) {
    if (!pipe) return 0;
    const bool wanted = static_cast<bool>(answer);
    const auto id = pipe->send(method, std::move(params), in_session ? std::string_view(session) : std::string_view(),
                               wanted);
    if (wanted) answers.emplace(id, std::move(answer));
    return id;
  }

  // The main frame's document, as the page's own scripts see it.
  std::optional<long long> main_context() const {
    for (const auto& [id, context] : contexts) {
      if (context.main_world && context.frame == target) return id;
    }
    return std::nullopt;
  }

  struct Step {
    std::string method;
    json params;
    bool in_session = true;
  };

  void handle(const json& message);
  void dispatch(const json& message);
  void adopt(const std::string& page);
  void all_answered(std::vector<Step> steps, std::function<void()> then);
  void set_up_page();
  void load(const CallPage& page);
  void paused(const json& params);
  void end_browser();
  void target_seen(const json& info);
  void session_event(const std::string& method, const json& params);
};

void ChromiumCallWindows::Window::handle(const json& message) {
  if (gone) return;
  // A field of an unexpected type drops the message, as an unknown one is.
  try {
    dispatch(message);
  } catch (const json::exception&) {
  }
}

void ChromiumCallWindows::Window::dispatch(const json& message) {
  if (const auto id = message.find("id"); id != message.end()) {
    const auto found = answers.find(id->get<std::uint64_t>());
    if (found == answers.end()) return;
    auto answer = std::move(found->second);
    answers.erase(found);
    answer(message);
    return;
  }
  const auto method = text_of(message, "method");
  const auto params = message.value("params", json::object());
  const auto in_session = text_of(message, "sessionId");
  if (!in_session.empty()) {
    if (in_session == session) session_event(method, params);
    return;
  }
  if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
    target_seen(params.value("targetInfo", json::object()));
  } else if (method == "Target.targetDestroyed" && !target.empty() && text_of(params, "targetId") == target) {
    // The user closed the call's window: nothing of the browser is wanted any more.
    end_browser();
  }
}

void ChromiumCallWindows::Window::target_seen(const json& info) {
  if (text_of(info, "type") != "page") return;
  const auto id = text_of(info, "targetId");
  // The application window shows the opening page (a data: URL) until the shell loads the call;
  // any other page the browser opens at its start (a restored one) is not ours.
  if (target.empty()) {
    if (text_of(info, "url").starts_with("data:")) adopt(id);
    return;
  }
  // A window the page opened: the shell has been told through Page.windowOpen; it is never shown.
  if (id != target && refused_targets.insert(id).second) command("Target.closeTarget", {{"targetId", id}}, false);
}

void ChromiumCallWindows::Window::adopt(const std::string& page) {
  if (!target.empty() || page.empty()) return;
  target = page;
  std::weak_ptr<Window> weak = weak_from_this();
  command("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false, [weak](const json& answer) {
    auto self = weak.lock();
    if (!self) return;
    self->session = text_of(answer.value("result", json::object()), "sessionId");
    if (self->session.empty()) {
      self->end_browser();
      return;
    }
    self->set_up_page();
  });
}

// Sends `steps` and calls `then` once every one has been answered, whatever the answers.
void ChromiumCallWindows::Window::all_answered(std::vector<Step> steps, std::function<void()> then) {
  if (steps.empty()) {
    then();
    return;
  }
  auto left = std::make_shared<std::size_t>(steps.size());
  auto shared_then = std::make_shared<std::function<void()>>(std::move(then));
  std::weak_ptr<Window> weak = weak_from_this();
  for (auto& step : steps) {
    command(step.method, std::move(step.params), step.in_session, [weak, left, shared_then](const json&) {
      if (--*left > 0 || !weak.lock()) return;
      (*shared_then)();
    });
  }
}

void ChromiumCallWindows::Window::set_up_page() {
  // Console messages reach us too once the runtime is enabled, but the channel's calls do not
  // without it. Responses of main-frame documents pause so that their frames' policy can be set.
  std::vector<Step> steps = {
      {"Page.enable", json::object()},
      {"Runtime.enable", json::object()},
      {"Runtime.addBinding", {{"name", spec.channel}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", spec.page_script}}},
      {"Fetch.enable",
       {{"patterns", json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}},
                                  {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Response"}}})}}},
  };
  std::weak_ptr<Window> weak = weak_from_this();
  all_answered(std::move(steps), [weak] {
    if (auto self = weak.lock()) self->load(self->spec.page);
  });
}

void ChromiumCallWindows::Window::load(const CallPage& page) {
  // First nothing of the calls before, then this call's session and grant, then its page.
  committed_url.clear();
  std::vector<Step> clear = {{"Network.clearBrowserCookies", json::object()},
                             {"Browser.resetPermissions", json::object(), false}};
  for (const auto& origin : page.clear_origins) {
    clear.push_back({"Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", "all"}}});
  }
  std::vector<Step> grant;
  for (const auto& cookie : page.cookies) {
    json params = {{"name", cookie.name}, {"value", cookie.value}, {"url", cookie.url}, {"secure", cookie.secure},
                   {"httpOnly", true}, {"sameSite", "Lax"}, {"path", "/"}};
    if (!cookie.domain.empty()) params["domain"] = cookie.domain;
    grant.push_back({"Network.setCookie", std::move(params)});
  }
  if (!page.media_origin.empty()) {
    grant.push_back({"Browser.grantPermissions",
                     {{"origin", page.media_origin}, {"permissions", json::array({"audioCapture", "videoCapture"})}},
                     false});
  }
  std::weak_ptr<Window> weak = weak_from_this();
  all_answered(std::move(clear), [weak, grant = std::move(grant), url = page.url]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->all_answered(std::move(grant), [weak, url] {
      auto self = weak.lock();
      if (!self) return;
      self->navigated = true;
      self->command("Page.navigate", {{"url", url}});
    });
  });
}

void ChromiumCallWindows::Window::session_event(const std::string& method, const json& params) {
  auto* events = owner->events_;
  const auto label = spec.label;
  if (method == "Runtime.executionContextCreated") {
    const auto context = params.value("context", json::object());
    const auto aux = context.value("auxData", json::object());
    contexts[context.value("id", -1LL)] = {text_of(aux, "frameId"), text_of(context, "origin"),
                                           aux.value("isDefault", false)};
  } else if (method == "Runtime.executionContextDestroyed") {
    contexts.erase(params.value("executionContextId", -1LL));
  } else if (method == "Runtime.executionContextsCleared") {
    contexts.clear();
  } else if (method == "Runtime.bindingCalled") {
    if (text_of(params, "name") != spec.channel || !events) return;
    const auto found = contexts.find(params.value("executionContextId", -1LL));
    const bool main_frame =
        found != contexts.end() && found->second.main_world && found->second.frame == target;
    const auto origin = found != contexts.end() ? found->second.origin : std::string();
    events->call_window_message(label, text_of(params, "payload"), main_frame, origin);
  } else if (method == "Fetch.requestPaused") {
    paused(params);
  } else if (method == "Page.frameNavigated") {
    const auto frame = params.value("frame", json::object());
    if (frame.contains("parentId") || !navigated) return;
    committed_url = text_of(frame, "url");
    if (events) events->call_window_committed(label, committed_url);
  } else if (method == "Page.windowOpen") {
    if (events) events->call_window_open_requested(label, text_of(params, "url"), params.value("userGesture", false));
  }
}

void ChromiumCallWindows::Window::paused(const json& params) {
  auto* events = owner->events_;
  const auto request = text_of(params, "requestId");
  const bool main_frame = text_of(params, "frameId") == target;
  if (params.contains("responseStatusCode") || params.contains("responseErrorReason")) {
    const auto status = params.value("responseStatusCode", 0);
    if (!main_frame || params.contains("responseErrorReason") || (status >= 300 && status < 400)) {
      command("Fetch.continueRequest", {{"requestId", request}});
      return;
    }
    // A frame of another origin gets no camera or microphone from the page's grant, whatever its
    // allow attribute says. Added last, it overrides the page's own value for both features.
    auto headers = params.value("responseHeaders", json::array());
    headers.push_back({{"name", "Permissions-Policy"}, {"value", std::string(frame_media_policy)}});
    command("Fetch.continueResponse", {{"requestId", request}, {"responseCode", status}, {"responseHeaders", headers}});
    return;
  }
  const auto url = text_of(params.value("request", json::object()), "url");
  const bool allow = !main_frame || (events && events->call_window_navigation(spec.label, url));
  if (gone) return;
  if (allow) {
    command("Fetch.continueRequest", {{"requestId", request}});
  } else {
    // Aborted, not blocked: the page stays as it was instead of an error page.
    command("Fetch.failRequest", {{"requestId", request}, {"errorReason", "Aborted"}});
  }
}

ChromiumCallWindows::ChromiumCallWindows(Processes& processes, Runtime& runtime)
    : processes_(processes), runtime_(runtime) {}

ChromiumCallWindows::~ChromiumCallWindows() {
  detach();
  close_all(std::chrono::seconds(2));
}

void ChromiumCallWindows::detach() {
  *attached_ = false;
  events_ = nullptr;
}

void ChromiumCallWindows::close_all(std::chrono::milliseconds grace) {
  std::vector<std::int32_t> browsers;
  for (auto& [label, window] : windows_) {
    if (window->pipe) window->command("Browser.close", json::object(), false);
    browsers.push_back(window->pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (const auto pid : browsers) {
    while (processes_.alive(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    processes_.kill_group(pid);
  }
  auto windows = std::move(windows_);
  for (auto& [label, window] : windows) {
    window->gone = true;
    window->pipe.reset();
  }
}

std::optional<std::string> ChromiumCallWindows::open(const CallWindowSpec& spec) {
  if (windows_.contains(spec.label)) return "a call window named " + spec.label + " is open already";
  // The browser reads commands on its descriptor 3 and writes on 4. Sockets rather than pipes, so
  // that writing to a browser that has gone is an error, not a SIGPIPE.
  std::array<int, 2> commands{-1, -1}, answers{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commands.data()) != 0) {
    return std::error_code(errno, std::generic_category()).message();
  }
  Descriptor ours_out(commands[0]), theirs_in(commands[1]);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers.data()) != 0) {
    return std::error_code(errno, std::generic_category()).message();
  }
  Descriptor ours_in(answers[0]), theirs_out(answers[1]);
  ::shutdown(ours_out.get(), SHUT_RD);
  ::shutdown(ours_in.get(), SHUT_WR);

  auto window = std::make_shared<Window>();
  window->owner = this;
  window->spec = spec;
  std::weak_ptr<Window> weak = window;
  auto attached = attached_;
  auto post = [&runtime = runtime_](std::function<void()> task) { runtime.post_to_main(std::move(task)); };

  ChildSpec child;
  child.program = spec.browser;
  child.arguments = spec.arguments;
  child.environment = spec.environment;
  if (!spec.log.empty()) child.output_log = spec.log;
  child.descriptors = {theirs_in.get(), theirs_out.get()};
  const auto started = processes_.start_child(child, [weak, attached, post](ChildExit exit) {
    post([weak, attached, exit] {
      auto self = weak.lock();
      if (!*attached || !self) return;
      self->exited = true;
      std::string reason;
      if (self->closing) {
      } else if (exit.waited && !(exit.normal && exit.code == 0)) {
        reason = "the browser of the call window ended unexpectedly";
      } else if (self->target.empty()) {
        // Handed its window to another browser of the same profile, or gave up before showing one.
        reason = "the browser of the call window ended before its window showed";
      }
      self->owner->finish(self, reason);
    });
  });
  if (!started) return started.error();
  window->pid = static_cast<std::int32_t>(*started);
  theirs_in.close();
  theirs_out.close();

  window->pipe = std::make_unique<DevToolsPipe>(
      std::move(ours_out), std::move(ours_in),
      [weak, attached, post](json message) {
        post([weak, attached, message = std::move(message)] {
          auto self = weak.lock();
          if (*attached && self) self->handle(message);
        });
      },
      [weak, attached, post] {
        post([weak, attached] {
          auto self = weak.lock();
          // The pipe closes as the browser ends; its exit may still be on its way.
          if (*attached && self && !self->gone) self->end_browser();
        });
      });
  windows_.emplace(spec.label, window);
  window->command("Target.setDiscoverTargets", {{"discover", true}}, false);
  window->command("Target.getTargets", json::object(), false, [weak](const json& answer) {
    auto self = weak.lock();
    if (!self) return;
    for (const auto& info : answer.value("result", json::object()).value("targetInfos", json::array())) {
      if (text_of(info, "type") == "page" && text_of(info, "url").starts_with("data:")) {
        self->adopt(text_of(info, "targetId"));
        break;
      }
    }
  });
  return std::nullopt;
}

bool ChromiumCallWindows::is_open(const std::string& label) const {
  const auto found = windows_.find(label);
  return found != windows_.end() && !found->second->gone;
}

std::string ChromiumCallWindows::committed_url(const std::string& label) const {
  const auto found = windows_.find(label);
  return found != windows_.end() && !found->second->gone ? found->second->committed_url : std::string();
}

bool ChromiumCallWindows::evaluate(const std::string& label, const std::string& script,
                                   std::function<void(std::optional<std::string>)> done) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->gone || found->second->session.empty()) return false;
  auto& window = *found->second;
  const auto context = window.main_context();
  if (!context) return false;
  json params = {{"expression", script}, {"contextId", *context}, {"returnByValue", true}};
  if (!done) {
    window.command("Runtime.evaluate", std::move(params));
    return true;
  }
  window.command("Runtime.evaluate", std::move(params), true, [done = std::move(done)](const json& answer) {
    const auto result = answer.value("result", json::object());
    if (answer.contains("error") || result.contains("exceptionDetails")) {
      done(std::nullopt);
      return;
    }
    const auto value = result.value("result", json::object());
    done(value.contains("value") ? value["value"].dump() : std::string("null"));
  });
  return true;
}

void ChromiumCallWindows::load(const std::string& label, const CallPage& page) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->gone || found->second->session.empty()) return;
  found->second->load(page);
}

void ChromiumCallWindows::navigate(const std::string& label, const std::string& url) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->gone || found->second->session.empty()) return;
  found->second->command("Page.navigate", {{"url", url}});
}

void ChromiumCallWindows::raise(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->gone || found->second->session.empty()) return;
  found->second->command("Page.bringToFront");
}

void ChromiumCallWindows::close(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->gone) return;
  found->second->closing = true;
  found->second->end_browser();
}

void ChromiumCallWindows::Window::end_browser() {
  if (pipe) command("Browser.close", json::object(), false);
  // Asked nicely first; what has not ended by then is killed with all its processes.
  std::weak_ptr<Window> weak = weak_from_this();
  auto attached = owner->attached_;
  auto& runtime = owner->runtime_;
  runtime.after(close_grace, [weak, attached, &runtime] {
    runtime.post_to_main([weak, attached] {
      auto self = weak.lock();
      if (*attached && self && !self->exited) self->owner->processes_.kill_group(self->pid);
    });
  });
}

void ChromiumCallWindows::finish(const std::shared_ptr<Window>& window, const std::string& reason) {
  if (window->gone) return;
  window->gone = true;
  // Whatever of the browser outlived it (a renderer, a helper) goes with it.
  processes_.kill_group(window->pid);
  auto answers = std::move(window->answers);
  window->pipe.reset();
  windows_.erase(window->spec.label);
  for (auto& [id, answer] : answers) answer(json{{"error", {{"message", "the call window is gone"}}}});
  if (events_) events_->call_window_closed(window->spec.label, reason);
}

}  // namespace tallowby::desktop::platform::os
