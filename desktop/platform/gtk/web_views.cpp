// The web views: made for tabs, headers and pages' window requests, and what the logic asks of
// them (loading, history, snapshots, scripts, zoom, the inspector).
#include "desktop/platform/gtk/web_views.h"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/platform/gtk/view_entries.h"
#include "desktop/platform/gtk/web_extension/channel_protocol.h"
#include "desktop/platform/startup_trace.h"

namespace tallowby::desktop::platform::gtk {
namespace {

// The header page's own background, shown before its first paint; page views show it too until
// their first commit, so that a window never flashes white while its page is on its way.
constexpr GdkRGBA header_background{0x14 / 255.0, 0x14 / 255.0, 0x14 / 255.0, 1.0};

void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
      static_cast<std::function<void(std::optional<std::string>)>*>(data));
  GError* raw_error = nullptr;
  auto value = ObjectRef<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
  const GErrorPtr error(raw_error);
  if (error || !value) {
    (*done)(std::nullopt);
    return;
  }
  // A script that gives nothing back succeeded all the same; JSON has no undefined.
  if (jsc_value_is_undefined(value.get())) {
    (*done)(std::string("null"));
    return;
  }
  const GCharPtr json(jsc_value_to_json(value.get(), 0));
  (*done)(json ? std::optional<std::string>(json.get()) : std::nullopt);
}

}  // namespace

// The size and position a page asked for in its window request. The engine applies the request's
// features to the new view right after "create" returns, and later replaces a missing size by its
// own minimum window size (100 x 100), which would look like a requested one. So the geometry is
// taken at the first chance after "create", before any later message from the page is handled.
constexpr char requested_geometry_key[] = "tallowby-requested-geometry";

namespace {

gboolean take_requested_geometry(gpointer data) {
  WebKitWebView* widget = static_cast<ObjectRef<WebKitWebView>*>(data)->get();
  auto* geometry = g_new0(GdkRectangle, 1);
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(widget), geometry);
  g_object_set_data_full(G_OBJECT(widget), requested_geometry_key, geometry, g_free);
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_requested_geometry(WebKitWebView* widget) {
  auto* held = new ObjectRef<WebKitWebView>(ObjectRef<WebKitWebView>::share(widget));
  g_idle_add_full(G_PRIORITY_HIGH, take_requested_geometry, held,
                  [](gpointer data) { delete static_cast<ObjectRef<WebKitWebView>*>(data); });
}

GdkRectangle requested_geometry(WebKitWebView* widget) {
  GdkRectangle geometry{};
  const auto* taken = static_cast<const GdkRectangle*>(g_object_get_data(G_OBJECT(widget), requested_geometry_key));
  if (taken) {
    geometry = *taken;
  } else {
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(widget), &geometry);
  }
  return geometry;
}

GtkPlatform::View& GtkPlatform::add_view(ViewKind kind, ObjectRef<WebKitWebView> widget) {
  auto view = std::make_unique<View>();
  view->platform = this;
  view->kind = kind;
  view->widget = std::move(widget);
  View& added = *view;
  views_.emplace(added.widget.get(), std::move(view));
  g_signal_connect(added.widget.get(), "destroy", G_CALLBACK(Handlers::view_destroyed), &added);
  return added;
}

GtkPlatform::View& GtkPlatform::make_header_view() {
  auto channels = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(channels.get(), header_action_channel);
  webkit_user_content_manager_register_script_message_handler(channels.get(), header_window_channel);
  // Every header is related to another one, so that all of them share one web process.
  WebKitWebView* related = any_view_of(ViewKind::Header);
  GObject* object =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", header_settings_.get(),
                                      "user-content-manager", channels.get(), nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_data_.context(), "settings",
                                      header_settings_.get(), "user-content-manager", channels.get(), nullptr));
  View& view = add_view(ViewKind::Header, ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(object)));
  view.channels = std::move(channels);
  webkit_web_view_set_background_color(view.widget.get(), &header_background);
  gtk_widget_set_size_request(GTK_WIDGET(view.widget.get()), -1, header_height);
  Handlers::connect_header(view);
  return view;
}

ObjectRef<WebKitWebView> GtkPlatform::start_pages_process(WebKitWebContext* context) {
  auto holder =
      ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
  // A script is the least that needs the view's web process. It commits no page, so the process
  // can take the first page of any site.
  webkit_web_view_evaluate_javascript(holder.get(), "0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return holder;
}

void GtkPlatform::release_pages_process_holder() {
  if (!pages_process_holder_) return;
  gtk_widget_destroy(GTK_WIDGET(pages_process_holder_.get()));
  pages_process_holder_.reset();
}

GtkPlatform::View& GtkPlatform::make_page_view(const SiteSpec& site) {
  const SiteProfile& profile = site_profile(site);
  auto channels = page_channels(profile);
  // Every page view is related to another one, so that the pages share one web process.
  WebKitWebView* related = any_view_of(ViewKind::Page);
  if (!related) related = pages_process_holder_.get();
  GObject* object =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                      profile.settings.get(), "user-content-manager", channels.get(), nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_data_.context(), "settings",
                                      profile.settings.get(), "user-content-manager", channels.get(), nullptr));
  View& view = add_view(ViewKind::Page, ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(object)));
  // The process is the new view's now.
  release_pages_process_holder();
  view.channels = std::move(channels);
  view.profile = &profile;
  webkit_web_view_set_background_color(view.widget.get(), &header_background);
  Handlers::connect_page(view);
  return view;
}

GtkPlatform::View& GtkPlatform::make_requested_view(WebKitWebView* opener, const std::string& url) {
  // The engine requires the view for a window request to be related to its opener. Its page runs
  // with the opener's scripts and message channels whatever the view is given (see
  // docs/decisions.md), so it is given the opener's.
  GObject* object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                          webkit_web_view_get_settings(opener), "user-content-manager",
                                          webkit_web_view_get_user_content_manager(opener), nullptr));
  View& view = add_view(ViewKind::Page, ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(object)));
  view.channels = ObjectRef<WebKitUserContentManager>::share(webkit_web_view_get_user_content_manager(opener));
  if (const auto found = views_.find(opener); found != views_.end()) view.profile = found->second->profile;
  view.requested_url = url;
  watch_requested_geometry(view.widget.get());
  Handlers::connect_page(view);
  g_signal_connect(view.widget.get(), "ready-to-show", G_CALLBACK(Handlers::page_ready_to_show), &view);
  return view;
}

// Only a request this platform made, still waiting for its answer, yields its view.
GtkPlatform::View* GtkPlatform::take_requested_view(const WindowFeatures& features, const SiteSpec& site) {
  if (!features.request) return nullptr;
  const auto request = std::static_pointer_cast<WindowRequest>(features.request);
  if (request->platform != this || !request->view) return nullptr;
  const auto found = views_.find(request->view.get());
  if (found == views_.end() || !found->second->label.empty()) return nullptr;
  View& view = *found->second;
  const SiteProfile& profile = site_profile(site);
  if (webkit_web_view_get_settings(view.widget.get()) != profile.settings.get()) {
    webkit_web_view_set_settings(view.widget.get(), profile.settings.get());
  }
  return &view;
}

std::string GtkPlatform::stop_waiting(View& header) { return std::exchange(header.waiting_url, std::string()); }

void GtkPlatform::start_header(View& header) {
  const std::string url = stop_waiting(header);
  if (url.empty()) return;
  startup_trace::step("header started");
  webkit_web_view_load_uri(header.widget.get(), url.c_str());
}

void GtkPlatform::label_view(View& view, const std::string& label, const std::string& window) {
  view.label = label;
  view.window = window;
  labelled_views_[label] = &view;
}

void GtkPlatform::settle_held_decisions(View& view, bool allowed) {
  auto held = std::move(view.held_decisions);
  view.held_decisions.clear();
  const std::string label = view.label;
  for (auto& decision : held) {
    if (allowed && !label.empty()) {
      Handlers::answer_navigation(*this, label, decision.get());
    } else {
      webkit_policy_decision_ignore(decision.get());
    }
  }
}

void GtkPlatform::load_url(const std::string& view, const std::string& url) {
  View* found = find_view(view);
  if (!found) return;
  // Asked for by name, a header loads now and no longer waits for its page.
  stop_waiting(*found);
  webkit_web_view_load_uri(found->widget.get(), url.c_str());
}

void GtkPlatform::reload(const std::string& view) {
  if (const View* found = find_view(view)) webkit_web_view_reload(found->widget.get());
}

void GtkPlatform::step_history(const std::string& view, HistoryStep step) {
  const View* found = find_view(view);
  if (!found) return;
  switch (step) {
    case HistoryStep::Back:
      webkit_web_view_go_back(found->widget.get());
      break;
    case HistoryStep::Forward:
      webkit_web_view_go_forward(found->widget.get());
      break;
    case HistoryStep::ReloadFromOrigin:
      webkit_web_view_reload_bypass_cache(found->widget.get());
      break;
  }
}

std::optional<plan::PageSnapshot> GtkPlatform::page_snapshot(const std::string& view) const {
  const View* found = find_view(view);
  if (!found) return std::nullopt;
  WebKitWebView* widget = found->widget.get();
  plan::PageSnapshot snapshot;
  snapshot.url = text_or_empty(webkit_web_view_get_uri(widget));
  snapshot.committed_url = found->committed_uri;
  snapshot.title = text_or_empty(webkit_web_view_get_title(widget));
  snapshot.loading = webkit_web_view_is_loading(widget);
  snapshot.can_go_back = webkit_web_view_can_go_back(widget);
  snapshot.can_go_forward = webkit_web_view_can_go_forward(widget);
  return snapshot;
}

bool GtkPlatform::evaluate_script(const std::string& view, const std::string& script,
                                  std::function<void(std::optional<std::string>)> done) {
  const View* found = find_view(view);
  if (!found) return false;
  // A header whose page has not loaded yet has nothing to run a script in; it is brought up to
  // date once it has loaded.
  if (!found->waiting_url.empty()) return false;
  auto* callback = new std::function<void(std::optional<std::string>)>(while_attached(std::move(done)));
  webkit_web_view_evaluate_javascript(found->widget.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, script_finished, callback);
  return true;
}

void GtkPlatform::send_system_audio(const std::string& view, ::tallowby::audio::PageMessage kind, std::string_view text,
                                    std::span<const std::uint8_t> samples) {
  const View* found = find_view(view);
  if (!found || found->kind != ViewKind::Page) return;
  const std::string name(::tallowby::audio::message_kind(kind));
  GVariant* payload = nullptr;
  if (kind == ::tallowby::audio::PageMessage::Samples) {
    // One copy, into the message; the page's Int16Array is made over it in the web process.
    payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, samples.data(), samples.size(), 1);
  } else {
    // A string of a message must be UTF-8; names the sound server reports need not be.
    const GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    payload = g_variant_new_string(valid.get());
  }
  GVariant* parameters = g_variant_new("(s@*)", name.c_str(), payload);
  webkit_web_view_send_message_to_page(found->widget.get(), webkit_user_message_new(channels::system_audio, parameters),
                                       nullptr, nullptr, nullptr);
}

namespace {

// One end of a socket pair whose other end the page's web process reads: each block one packet,
// or several of whole frames when it is longer than the page reads at once.
class SocketSampleChannel final : public SampleChannel {
 public:
  explicit SocketSampleChannel(int fd) : fd_(fd) {}
  ~SocketSampleChannel() override { close(); }

  bool write(std::span<const std::uint8_t> block) override {
    constexpr std::size_t largest = channels::max_packet_bytes - channels::max_packet_bytes % channels::frame_bytes;
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    block = block.first(block.size() - block.size() % channels::frame_bytes);
    while (!block.empty()) {
      const auto packet = block.first(std::min(block.size(), largest));
      block = block.subspan(packet.size());
      if (::send(fd_, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) continue;
      // A page that does not read yet, or not fast enough, misses the block; one that is gone ends it.
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS;
    }
    return true;
  }
  void close() override {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace

std::shared_ptr<SampleChannel> GtkPlatform::open_sample_channel(const std::string& view) {
  const View* found = find_view(view);
  if (!found || found->kind != ViewKind::Page) return nullptr;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  auto* fds = g_unix_fd_list_new();
  const bool added = g_unix_fd_list_append(fds, ends[1], nullptr) >= 0;
  ::close(ends[1]);
  if (!added) {
    g_object_unref(fds);
    ::close(ends[0]);
    return nullptr;
  }
  // The page's end travels with the engine's message, ahead of the "started" that opens it.
  GVariant* parameters = g_variant_new("(ss)", "channel", "");
  webkit_web_view_send_message_to_page(found->widget.get(),
                                       webkit_user_message_new_with_fd_list(channels::system_audio, parameters, fds),
                                       nullptr, nullptr, nullptr);
  g_object_unref(fds);
  return std::make_shared<SocketSampleChannel>(ends[0]);
}

void GtkPlatform::focus_view(const std::string& view) {
  if (const View* found = find_view(view)) gtk_widget_grab_focus(GTK_WIDGET(found->widget.get()));
}

std::optional<double> GtkPlatform::zoom(const std::string& view) const {
  const View* found = find_view(view);
  if (!found) return std::nullopt;
  return webkit_web_view_get_zoom_level(found->widget.get());
}

void GtkPlatform::set_zoom(const std::string& view, double zoom) {
  if (const View* found = find_view(view)) webkit_web_view_set_zoom_level(found->widget.get(), zoom);
}

void GtkPlatform::toggle_inspector(const std::string& view) {
  const View* found = find_view(view);
  if (!found) return;
  WebKitWebView* widget = found->widget.get();
  // The setting is shared by every view of the same kind and site; the engine offers the
  // inspector only where it is on.
  WebKitSettings* settings = webkit_web_view_get_settings(widget);
  if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(widget);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace tallowby::desktop::platform::gtk
