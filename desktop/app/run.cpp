#include "desktop/app/run.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/build_config.h"
#include "core/config/config.h"
#include "desktop/app/shell.h"
#include "desktop/platform/files.h"
#include "desktop/platform/gtk/asio_runtime.h"
#include "desktop/platform/gtk/gtk_platform.h"
#include "desktop/platform/gtk/object_ref.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/data_dir.h"

extern char** environ;

namespace tallowby::desktop {
namespace {

using platform::gtk::ObjectRef;

constexpr unsigned worker_threads = 2;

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

std::string engine_user_agent() {
  const auto settings = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  const char* user_agent = webkit_settings_get_user_agent(settings.get());
  return user_agent ? std::string(user_agent) : std::string();
}

// Everything that lives while the application runs, in the order it is built; torn down in the
// reverse order, the runtime first so that no task outlives the shell it refers to.
class Application {
 public:
  Application(int argc, char** argv) : args_(argv, argv + argc) {
    app_ = ObjectRef<GtkApplication>::adopt(
        gtk_application_new(std::string(build::bundle_id).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // Known to the command-line parser so that it is accepted; the configuration reads it.
    g_application_add_main_option(G_APPLICATION(app_.get()), "hidden", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Start without opening a window", nullptr);
    g_signal_connect(app_.get(), "startup", G_CALLBACK(startup), this);
    g_signal_connect(app_.get(), "activate", G_CALLBACK(activate), this);
  }

  ~Application() {
    if (runtime_) runtime_->stop();
    if (platform_) platform_->detach();
    shell_.reset();
    platform_.reset();
    runtime_.reset();
  }

  int run() {
    const int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(args_.size()),
                                          argv_pointers().data());
    if (runtime_) runtime_->stop();
    if (status != 0) return status;
    return platform_ ? platform_->exit_status() : 0;
  }

 private:
  std::vector<char*> argv_pointers() {
    std::vector<char*> pointers;
    for (auto& arg : args_) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  // Runs in the first instance only; a later start hands over to it before getting here.
  static void startup(GApplication*, gpointer data) {
    auto& self = *static_cast<Application*>(data);
    g_set_application_name(std::string(build::product_name).c_str());
    const std::vector<std::string> args(self.args_.begin() + (self.args_.empty() ? 0 : 1), self.args_.end());
    config::SystemFacts facts;
    facts.engine_user_agent = engine_user_agent();
    facts.passkeys_available = false;
    auto shell_config = config::ShellConfig::from_env(read_environment(), args, facts);

    const auto data_dir = tabs::data_dir_for(shell_config);
    if (auto error = files::create_private_directory(data_dir)) {
      g_printerr("shell: could not create the data directory %s: %s\n", data_dir.c_str(), error->c_str());
    }
    self.runtime_ = std::make_unique<platform::gtk::AsioRuntime>(worker_threads);
    self.platform_ = std::make_unique<platform::gtk::GtkPlatform>(self.app_.get(), data_dir);
    self.shell_ = std::make_unique<Shell>(std::move(shell_config), *self.platform_, *self.runtime_, data_dir);
    self.platform_->attach(*self.shell_);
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
      self.shell_->setup();
    } else {
      tabs::show_window(*self.shell_, std::nullopt);
    }
  }

  std::vector<std::string> args_;
  ObjectRef<GtkApplication> app_;
  std::unique_ptr<platform::gtk::AsioRuntime> runtime_;
  std::unique_ptr<platform::gtk::GtkPlatform> platform_;
  std::unique_ptr<Shell> shell_;
  bool set_up_ = false;
};

}  // namespace

int run(int argc, char** argv) {
  Application application(argc, argv);
  return application.run();
}

}  // namespace tallowby::desktop
