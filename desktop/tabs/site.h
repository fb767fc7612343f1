// What every service web view (a tab's page, a pop-up) is given: the user agent, the link
// router, which sends plain clicks on links to other web sites to the browser, and the page side
// of computer-audio capture.
#pragma once

#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/urls/urls.h"
#include "desktop/platform/platform.h"

namespace tallowby::desktop::tabs {

// The link router as shipped, before the host suffixes are written into it.
std::string_view link_router_source();
// The link router with the host suffixes that may render inside a window as a JSON array of
// strings ("[]" when they cannot be written as JSON) and the service's origin as a JSON string.
std::string link_router_script(const urls::UrlPolicy& policy);
// window.tallowbyDesktop.systemAudio, as shipped.
std::string_view system_audio_source();
// RTCPeerConnection for an engine without WebRTC, which tells the shell that a page started a call.
std::string_view webrtc_stand_in_source();
platform::SiteSpec site_spec(const config::ShellConfig& config);

}  // namespace tallowby::desktop::tabs
