#include "desktop/platform/gtk/web_data.h"

#include <libsoup/soup.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/files.h"
#include "desktop/platform/gtk/cookie_rule.h"
#include "desktop/platform/linux/cookie_database.h"
#include "desktop/platform/linux/processes.h"
#include "desktop/platform/gtk/shell_scheme.h"

namespace tallowby::desktop::platform::gtk {
namespace {

// How often each web process measures its memory. The engine's 30 s default reads the process's
// whole /proc/self/smaps each time (15–35 ms of CPU for a page's process, its largest cost in idle),
// and the shell runs two web processes, its pages' and its headers'; at 60 s together they measure
// as often as one process does at the default.
constexpr double memory_poll_seconds = 60;

WebKitWebContext* make_context(WebKitWebsiteDataManager* manager) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, memory_poll_seconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

struct CookieRead {
  std::string name;
  std::string host;
  std::function<void(std::optional<std::string>)> done;
};

// Takes back ownership of the CookieRead that read_cookie released, so it is freed on every path,
// after `done` has returned.
void cookies_arrived(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CookieRead> read(static_cast<CookieRead*>(data));
  GError* raw_error = nullptr;
  GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw_error);
  const GErrorPtr error(raw_error);
  std::vector<StoredCookie> cookies;
  for (GList* item = list; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    const char* name = soup_cookie_get_name(cookie);
    const char* domain = soup_cookie_get_domain(cookie);
    const char* value = soup_cookie_get_value(cookie);
    // A null field becomes an empty string.
    cookies.push_back({name ? name : "", domain ? domain : "", value ? value : ""});
  }
  // The finish call hands over both the list and its cookies, so both are freed here.
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  // A failed read gives nullopt; the error's text is not passed on.
  read->done(error ? std::nullopt : first_matching_cookie(cookies, read->name, read->host));
}

// Whether bubblewrap can make the namespaces the engine's sandbox asks of it: its program must be
// there, and the kernel (or a security module) must let this user make them. Run as every child
// of the shell is (posix_spawn, no descriptor of ours inherited) rather than forked: a fork while
// the start is loading the toolkit would make each page the main thread writes next a copy.
std::optional<std::string> sandbox_problem() {
  constexpr const char* bubblewrap = "/usr/bin/bwrap";
  constexpr auto time_limit = std::chrono::seconds(10);
  if (!g_file_test(bubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return std::string("no ") + bubblewrap;
  ChildSpec probe;
  probe.program = bubblewrap;
  probe.arguments = {"--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "/bin/true"};
  os::LinuxProcesses processes({}, {});
  const auto ran = processes.run(probe, time_limit);
  if (!ran) return ran.error();
  if (ran->timed_out) return "bubblewrap did not finish within " + std::to_string(time_limit.count()) + " seconds";
  if (ran->success) return std::nullopt;
  std::string text = ran->standard_error;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? std::string("bubblewrap failed") : text;
}

std::mutex& probe_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::shared_future<std::optional<std::string>>>& probe() {
  static std::optional<std::shared_future<std::optional<std::string>>> answer;
  return answer;
}

// Starting the probe first guarantees that the optional is filled. That call takes the same
// non-recursive mutex, so it must stay outside the lock below. The future is copied under the lock
// and waited on after it, so a slow probe does not hold up other callers.
std::optional<std::string> sandbox_probe_answer() {
  start_sandbox_probe();
  std::shared_future<std::optional<std::string>> answer;
  {
    std::lock_guard lock(probe_mutex());
    answer = *probe();
  }
  return answer.get();
}

}  // namespace

void start_sandbox_probe() {
  std::lock_guard lock(probe_mutex());
  // Later calls find the optional filled and launch nothing.
  if (!probe()) probe() = std::async(std::launch::async, sandbox_problem).share();
}

WebStore::WebStore(const std::filesystem::path& data_dir) {
  const auto data = (data_dir / "web-data").string();
  const auto cache = (data_dir / "web-cache").string();
  manager_ = ObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  const auto cookie_file = (data_dir / "cookies.sqlite").string();
  if (const auto problem = os::cookie_database_problem(cookie_file)) {
    const auto moved = os::move_damaged_database(cookie_file, std::chrono::system_clock::now());
    if (moved.moved_to) {
      g_printerr("shell: the cookie database %s is damaged (%s); moved to %s and started a new one\n",
                 cookie_file.c_str(), problem->c_str(), moved.moved_to->c_str());
    } else {
      g_printerr("shell: the cookie database %s is damaged (%s) and could not be moved: %s\n", cookie_file.c_str(),
                 problem->c_str(), moved.error->c_str());
    }
  }
  // The session's cookies: the owner's alone, whatever the umask.
  files::make_private_file(cookie_file);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager_.get()),
                                               cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

void WebStore::read_cookie(const std::string& name, const std::string& host,
                           std::function<void(std::optional<std::string>)> done) {
  // Owned by the pending request until cookies_arrived runs.
  auto* read = new CookieRead{name, host, std::move(done)};
  webkit_cookie_manager_get_all_cookies(webkit_website_data_manager_get_cookie_manager(manager_.get()), nullptr,
                                        cookies_arrived, read);
}

WebData::WebData(const std::filesystem::path& data_dir, const std::filesystem::path& web_extensions_dir)
    : store_(data_dir),
      context_(ObjectRef<WebKitWebContext>::adopt(make_context(store_.manager()))) {
  // Pages of other sites run in the web processes too: each is confined by the engine's bubblewrap
  // sandbox where bubblewrap can make its namespaces, and the shell says once why not elsewhere.
  if (const auto problem = sandbox_probe_answer()) {
    g_printerr("shell: the web engine's sandbox cannot run here (%s); pages run without it\n", problem->c_str());
  } else {
    webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  }
  // Before any web process starts: each loads the pages' channels from here.
  webkit_web_context_set_web_extensions_directory(context_.get(), web_extensions_dir.c_str());
  register_shell_scheme(context_.get());
}

}  // namespace tallowby::desktop::platform::gtk
