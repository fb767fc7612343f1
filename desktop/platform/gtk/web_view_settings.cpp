// The web views' settings: one set for every header, one per site for the pages, each shared by
// the views it serves.
#include <string>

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
    if (profile->site.user_agent == site.user_agent && profile->site.link_router_script == site.link_router_script &&
        profile->site.system_audio_script == site.system_audio_script &&
        profile->site.webrtc_stand_in_script == site.webrtc_stand_in_script) {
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

  site_profiles_.push_back(std::move(profile));
  return *site_profiles_.back();
}

namespace {

void add_main_frame_script(WebKitUserContentManager* channels, const std::string& source) {
  if (source.empty()) return;
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(channels, script);
  webkit_user_script_unref(script);
}

}  // namespace

// The main frame's scripts of a page view. Their channels to the shell are not the engine's
// message handlers, which every frame of the page would see, but functions the shell's web
// process extension gives main frames alone (desktop/platform/gtk/web_extension/).
ObjectRef<WebKitUserContentManager> GtkPlatform::page_channels(const SiteProfile& profile) {
  auto channels = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_main_frame_script(channels.get(), profile.site.link_router_script);
  add_main_frame_script(channels.get(), profile.site.system_audio_script);
  add_main_frame_script(channels.get(), profile.site.webrtc_stand_in_script);
  return channels;
}

}  // namespace tallowby::desktop::platform::gtk
