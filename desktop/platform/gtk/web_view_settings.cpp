// The web views' settings: one set for every header, one per site for the pages, each shared by
// the views it serves.
#include "desktop/platform/gtk/view_entries.h"

namespace tallowby::desktop::platform::gtk {

ObjectRef<WebKitSettings> GtkPlatform::make_header_settings() {
  auto settings = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

const GtkPlatform::SiteProfile& GtkPlatform::site_profile(const SiteSpec& site) {
  for (const auto& profile : site_profiles_) {
    if (profile->site.user_agent == site.user_agent && profile->site.link_router_script == site.link_router_script) {
      return *profile;
    }
  }
  auto profile = std::make_unique<SiteProfile>();
  profile->site = site;
  profile->settings = ObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* settings = profile->settings.get();
  if (!site.user_agent.empty()) webkit_settings_set_user_agent(settings, site.user_agent.c_str());
  // Only a click or a key press opens a window; the engine drops other window requests, and the
  // logic judges the ones that arrive.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  profile->content = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!site.link_router_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(site.link_router_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(profile->content.get(), script);
    webkit_user_script_unref(script);
  }
  site_profiles_.push_back(std::move(profile));
  return *site_profiles_.back();
}

}  // namespace tallowby::desktop::platform::gtk
