#include "desktop/app/run.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_config.h"
#include "core/config/command_line.h"
#include "core/config/config.h"
#include "core/config/resource_dir.h"
#include "desktop/app/connect_features.h"
#include "desktop/app/setup.h"
#include "desktop/app/shell_events.h"
#include "desktop/bridge/host.h"
#include "desktop/platform/files.h"
#include "desktop/platform/gtk/asio_runtime.h"
#include "desktop/platform/gtk/engine_info.h"
#include "desktop/platform/gtk/gtk_platform.h"
#include "desktop/platform/gtk/object_ref.h"
#include "desktop/platform/gtk/start_failure.h"
#include "desktop/platform/gtk/web_data.h"
#include "desktop/platform/linux/autostart.h"
#include "desktop/platform/linux/call_window/chromium_call_windows.h"
#include "desktop/platform/linux/install_paths.h"
#include "desktop/platform/linux/lazy_services.h"
#include "desktop/platform/linux/pipewire/pipewire_audio.h"
#include "desktop/platform/linux/processes.h"
#include "desktop/platform/local_zone.h"
#include "desktop/platform/startup_trace.h"
#include "desktop/session/session.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/data_dir.h"
#include "desktop/tray/dump.h"
#include "desktop/tray/tray.h"

extern char** environ;

namespace tallowby::desktop {
namespace {

using platform::gtk::ObjectRef;

// The header refresher, the agenda loop and leave-check timers share them; a slow agenda request
// occupies one for up to 20 s. Reminders have a thread of their own.
constexpr unsigned worker_threads = 4;

// When the process began, on the steady clock: its start time in the kernel's clock ticks since
// boot, against the boot-time clock now.
std::chrono::steady_clock::time_point process_start() {
  const auto now = std::chrono::steady_clock::now();
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  timespec boot{};
  if (name_end == std::string::npos || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return now;
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  // The start time is field 22; the fields after the name begin at field 3.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double since_boot = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
  const auto age = std::chrono::duration<double>(std::max(0.0, since_boot - started));
  return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
}

config::Environment read_environment() {
  config::Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::string engine_user_agent() {
  const auto settings = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  const char* user_agent = webkit_settings_get_user_agent(settings.get());
  return user_agent ? std::string(user_agent) : std::string();
}

std::vector<std::string> arguments_after_program(const std::vector<std::string>& args) {
  return {args.begin() + (args.empty() ? 0 : 1), args.end()};
}

config::ShellConfig read_config(const config::Environment& environment, const std::vector<std::string>& args) {
  config::SystemFacts facts;
  facts.engine_user_agent = engine_user_agent();
  facts.passkeys_available = false;
  auto config = config::ShellConfig::from_env(environment, arguments_after_program(args), facts);
  for (const auto& warning : config.warnings) std::cerr << warning << "\n";
  return config;
}

bool png_decodes(std::string_view png) {
  const auto loader = ObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return false;
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                               nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
  return written && closed && gdk_pixbuf_loader_get_pixbuf(loader.get()) != nullptr;
}

// The session cookie from the web views' store, without any window or display: the store is read
// through the engine's data manager in a loop of our own, for at most the usual time.
std::optional<std::string> stored_session(const config::ShellConfig& shell_config,
                                          const std::filesystem::path& data_dir) {
  const auto host = shell_config.origin.hostname();
  if (host.empty()) return std::nullopt;
  platform::gtk::WebStore store(data_dir);
  // Shared with the store's callback, which may still come after the wait gave up.
  struct Read {
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop{g_main_loop_new(nullptr, FALSE), g_main_loop_unref};
    std::optional<std::string> session;
  };
  auto read = std::make_shared<Read>();
  store.read_cookie("session", host, [read](std::optional<std::string> value) {
    read->session = std::move(value);
    g_main_loop_quit(read->loop.get());
  });
  const guint timeout = g_timeout_add_seconds(
      static_cast<guint>(session::session_read_timeout.count()),
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      read->loop.get());
  g_main_loop_run(read->loop.get());
  // Still pending when the store answered first; gone when it fired.
  if (g_main_context_find_source_by_id(nullptr, timeout)) g_source_remove(timeout);
  return read->session;
}

// HTTP, notifications and updates, loaded when first used (after the first window shows).
std::unique_ptr<platform::os::LazyServices> services_module() {
  return std::make_unique<platform::os::LazyServices>(
      config::resource_dir_for(executable_path()) / build::services_module,
      platform::os::ServicesSetup{std::string(build::product_name), std::string(build::bundle_id),
                                  std::string(build::update_public_key)});
}

// The agenda dump runs instead of the application: no single-instance hand-over, no window, no
// display needed when the session comes from the environment.
int run_agenda_dump(const config::Environment& environment, const config::ShellConfig& shell_config) {
  const auto data_dir = tabs::data_dir_for(shell_config);
  auto session = shell_config.session;
  if (!session && std::filesystem::is_directory(data_dir)) session = stored_session(shell_config, data_dir);
  auto services = services_module();
  const auto zone = platform::SystemTimeZone(environment).current();
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  return tray::dump(services->http(), shell_config.origin, session, now, zone, png_decodes(tray::icon_png()), std::cout,
                    std::cerr);
}

// Everything that lives while the application runs, in the order it is built; torn down in the
// reverse order, the runtime first so that no task outlives the shell it refers to.
class Application {
 public:
  Application(std::vector<std::string> args, config::Environment environment, std::filesystem::path data_dir)
      : args_(std::move(args)), environment_(std::move(environment)), data_dir_(std::move(data_dir)) {
    app_ = ObjectRef<GtkApplication>::adopt(
        gtk_application_new(std::string(build::bundle_id).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    platform::gtk::GtkPlatform::prepare_application(app_.get());
    // Known to the command-line parser so that it is accepted; the configuration reads it.
    g_application_add_main_option(G_APPLICATION(app_.get()), "hidden", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Start without opening a window", nullptr);
    g_signal_connect(app_.get(), "handle-local-options", G_CALLBACK(handle_local_options), this);
    g_signal_connect(app_.get(), "startup", G_CALLBACK(startup), this);
    g_signal_connect(app_.get(), "activate", G_CALLBACK(activate), this);
  }

  ~Application() {
    if (runtime_) runtime_->stop();
    if (call_windows_) call_windows_->detach();
    // Before the shell goes: a Bridge child's exit reports to it.
    if (processes_) processes_->detach();
    if (platform_) platform_->detach();
    events_.reset();
    shell_.reset();
    platform_.reset();
    runtime_.reset();
  }

  int run() {
    const int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(args_.size()),
                                          argv_pointers().data());
    if (shell_) bridge::stop(*shell_);
    // A call window still open (the process ends without a quit) goes with the shell.
    if (call_windows_) call_windows_->close_all(std::chrono::seconds(2));
    // A download under way would otherwise hold the end of the process until it finished.
    if (services_) services_->cancel_updates();
    if (runtime_) runtime_->stop();
    if (status != 0) return status;
    return platform_ ? platform_->exit_status() : 0;
  }

  bool restart_requested() const { return platform_ && platform_->restart_requested(); }
  bool restart_shows_window() const { return platform_ && platform_->restart_shows_window(); }

 private:
  std::vector<char*> argv_pointers() {
    std::vector<char*> pointers;
    for (auto& arg : args_) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  // A second start with "--hidden" (a login while the application already runs) opens nothing:
  // it ends here instead of asking the running instance to show a window.
  static gint handle_local_options(GApplication* application, GVariantDict* options, gpointer) {
    if (!g_variant_dict_contains(options, "hidden")) return -1;
    GError* raw_error = nullptr;
    if (!g_application_register(application, nullptr, &raw_error)) {
      g_printerr("shell: could not register the application: %s\n", raw_error ? raw_error->message : "");
      g_clear_error(&raw_error);
      return 1;
    }
    return g_application_get_is_remote(application) ? 0 : -1;
  }

  // Runs in the first instance only; a later start hands over to it before getting here.
  static void startup(GApplication*, gpointer data) {
    auto& self = *static_cast<Application*>(data);
    startup_trace::step("toolkit ready");
    g_set_application_name(std::string(build::product_name).c_str());
    // After GTK's own start, which derives the class from the program name: the X11 class is the
    // product name, the launcher entry's StartupWMClass.
    gdk_set_program_class(std::string(build::product_name).c_str());
    gtk_window_set_default_icon_name(std::string(build::bundle_id).c_str());
    auto shell_config = read_config(self.environment_, self.args_);
    startup_trace::step("configuration read");

    const auto& data_dir = self.data_dir_;
    self.runtime_ = std::make_unique<platform::gtk::AsioRuntime>(worker_threads);
    // A start that shows a window has its page's web process started first, beside the rest.
    self.platform_ = std::make_unique<platform::gtk::GtkPlatform>(
        self.app_.get(), data_dir, config::resource_dir_for(executable_path()) / "web-extensions",
        shell_config.hidden ? platform::gtk::GtkPlatform::PagesProcess::with_first_page
                            : platform::gtk::GtkPlatform::PagesProcess::now);
    startup_trace::step("platform built");
    self.services_ = services_module();
    // A per-user install starts at login through `current`, so the entry outlives the version
    // directory it was written from, which a later update prunes.
    self.login_item_ = std::make_unique<platform::os::AutostartLoginItem>(
        platform::os::autostart_dir_of_process(), std::string(build::bundle_id) + ".desktop",
        platform::os::program_to_restart(executable_path()), std::string(build::product_name));
    self.zone_ = std::make_unique<platform::SystemTimeZone>(self.environment_);
    self.processes_ = std::make_unique<platform::os::LinuxProcesses>(
        config::without_secrets(self.environment_), config::resource_dir_for(executable_path()));
    self.call_windows_ = std::make_unique<platform::os::ChromiumCallWindows>(*self.processes_, *self.runtime_);
    const platform::Services services{self.services_->http(), self.services_->notifier(), *self.login_item_,
                                      self.services_->updater(), *self.processes_, *self.call_windows_};
    self.computer_audio_ = std::make_unique<platform::pipewire::PipeWireAudio>();
    self.shell_ = std::make_unique<Shell>(std::move(shell_config), *self.platform_, *self.runtime_, services, data_dir,
                                          *self.zone_, *self.computer_audio_);
    app::connect_features(*self.shell_);
    self.events_ = std::make_unique<app::ShellEvents>(*self.shell_);
    self.platform_->attach(*self.events_);
    self.call_windows_->attach(*self.events_);
    // Closing the last tab leaves the application running in the background, where a later
    // start shows a window again; it ends only when it quits.
    g_application_hold(G_APPLICATION(self.app_.get()));
  }

  // The first activation sets the shell up; every later one is the user opening the application
  // again, which shows a window.
  static void activate(GApplication*, gpointer data) {
    auto& self = *static_cast<Application*>(data);
    if (!self.shell_) return;
    if (!self.set_up_) {
      self.set_up_ = true;
      startup_trace::step("activated");
      if (auto error = app::setup(*self.shell_)) {
        g_printerr("the Tallowby shell failed to start: %s\n", error->c_str());
        platform::gtk::show_start_failure(*error);
        self.platform_->quit(1);
      }
    } else {
      tabs::show_window(*self.shell_, std::nullopt);
    }
  }

  std::vector<std::string> args_;
  config::Environment environment_;
  const std::filesystem::path data_dir_;
  ObjectRef<GtkApplication> app_;
  std::unique_ptr<platform::gtk::AsioRuntime> runtime_;
  std::unique_ptr<platform::gtk::GtkPlatform> platform_;
  std::unique_ptr<platform::os::LazyServices> services_;
  std::unique_ptr<platform::os::AutostartLoginItem> login_item_;
  std::unique_ptr<platform::SystemTimeZone> zone_;
  std::unique_ptr<platform::os::LinuxProcesses> processes_;
  std::unique_ptr<platform::os::ChromiumCallWindows> call_windows_;
  // Before the shell, so that it outlives the shell's last capture.
  std::unique_ptr<platform::pipewire::PipeWireAudio> computer_audio_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<app::ShellEvents> events_;
  bool set_up_ = false;
};

}  // namespace

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Decided before anything needs a display or the session bus.
  const auto start = config::decide_start(arguments_after_program(args));
  if (start.action != config::StartAction::run) {
    auto text = start.text;
    if (start.version) text += ::tallowby::calls::engine_text(platform::gtk::engine_info()) + "\n";
    (start.action == config::StartAction::print ? std::cout : std::cerr) << text << std::flush;
    return start.exit_status;
  }
  auto environment = read_environment();
  // Read from here on, and out of the environment that every child (the engine's processes, the
  // browser, the Bridge, the programs opening links) inherits; a restart gets them back.
  std::vector<std::pair<std::string, std::string>> secrets;
  for (const auto name : config::secret_variables) {
    const auto found = environment.find(name);
    if (found == environment.end()) continue;
    secrets.emplace_back(found->first, found->second);
    ::unsetenv(found->first.c_str());
  }
  if (const auto trace = environment.find("TALLOWBY_DESKTOP_TRACE_STARTUP");
      trace != environment.end() && trace->second == "1") {
    startup_trace::enable(process_start());
    startup_trace::step("main");
  }
  std::filesystem::path data_dir;
  {
    const auto early_config = config::ShellConfig::from_env(environment, arguments_after_program(args), {});
    if (early_config.agenda_dump) return run_agenda_dump(environment, early_config);
    // The session's cookies live there: a directory another user owns or may write into is refused.
    data_dir = tabs::data_dir_for(early_config);
    std::optional<std::string> refused;
    if (auto error = files::create_private_directory(data_dir)) {
      refused = "could not create the data directory " + data_dir.string() + ": " + *error;
    } else if (auto problem = files::private_directory_problem(data_dir)) {
      refused = *problem;
    }
    if (refused) {
      std::cerr << "the Tallowby shell failed to start: " << *refused << "\n";
      platform::gtk::show_start_failure(*refused);
      return 1;
    }
  }
  // Ready before the first view needs it, instead of on the way to the first window.
  platform::gtk::start_sandbox_probe();
  bool restart = false;
  bool restart_shows_window = false;
  int status = 0;
  // Whatever the executable's file is called, windows report the application id as their X11
  // instance name and Wayland app id, so that desktops find the launcher entry named after it.
  g_set_prgname(std::string(build::bundle_id).c_str());
  {
    Application application(config::application_arguments(args), std::move(environment), data_dir);
    status = application.run();
    restart = application.restart_requested();
    restart_shows_window = application.restart_shows_window();
  }
  if (!restart) return status;
  // Every window is gone and the name is released: the new process becomes the one instance.
  std::vector<char*> pointers;
  std::vector<std::string> copy = config::restart_arguments(args, restart_shows_window);
  for (auto& arg : copy) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // An update installed since the start is behind the install root's `current` link.
  const auto self = platform::os::program_to_restart(executable_path());
  for (const auto& [name, value] : secrets) ::setenv(name.c_str(), value.c_str(), 1);
  ::execv(self.c_str(), pointers.data());
  std::cerr << "shell: could not restart " << self.string() << ": " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace tallowby::desktop
