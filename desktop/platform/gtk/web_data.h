// The web engine's one context for every view: website data and caches under the shell's data
// directory, a persistent cookie store (so that a sign-in survives a restart), and the
// application's own URI scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/platform/gtk/object_ref.h"

namespace tallowby::desktop::platform::gtk {

// Starts finding out, on a thread of its own, whether the engine's sandbox can run here (a
// bubblewrap run of a few milliseconds), so that the answer is there when the web context is made;
// a context made without it asks on the spot.
void start_sandbox_probe();

// The website data and the cookie store under the shell's data directory, without any view: what
// WebData's context uses, and all a reader of the stored cookies needs (no display).
class WebStore {
 public:
  explicit WebStore(const std::filesystem::path& data_dir);
  WebStore(const WebStore&) = delete;
  WebStore& operator=(const WebStore&) = delete;

  WebKitWebsiteDataManager* manager() const { return manager_.get(); }
  // The value of the first cookie named `name` whose domain covers `host`, read asynchronously;
  // `done` is called exactly once, from the default main context.
  void read_cookie(const std::string& name, const std::string& host,
                   std::function<void(std::optional<std::string>)> done);

 private:
  ObjectRef<WebKitWebsiteDataManager> manager_;
};

class WebData {
 public:
  WebData(const std::filesystem::path& data_dir, const std::filesystem::path& web_extensions_dir);
  WebData(const WebData&) = delete;
  WebData& operator=(const WebData&) = delete;

  WebKitWebContext* context() const { return context_.get(); }

  // The value of the first cookie named `name` whose domain covers `host`, read asynchronously;
  // `done` is called exactly once, on the main thread.
  void read_cookie(const std::string& name, const std::string& host,
                   std::function<void(std::optional<std::string>)> done) {
    store_.read_cookie(name, host, std::move(done));
  }

 private:
  WebStore store_;
  ObjectRef<WebKitWebContext> context_;
};

}  // namespace tallowby::desktop::platform::gtk
