#include "desktop/platform/gtk/engine_info.h"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tallowby::desktop::platform::gtk {
namespace {

// An engine built without WebRTC leaves RTCPeerConnection's switch out of its feature list
// altogether (the switch of a feature the build lacks is not generated); a build with it lists it.
bool lists_peer_connection() {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  if (!features) return false;
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    const char* id = webkit_feature_get_identifier(webkit_feature_list_get(features, i));
    const std::string_view name = id ? id : "";
    found = name == "PeerConnection" || name == "PeerConnectionEnabled";
  }
  webkit_feature_list_unref(features);
  return found;
}

}  // namespace

const ::tallowby::calls::EngineInfo& engine_info() {
  static const ::tallowby::calls::EngineInfo info{
      "WebKitGTK",
      std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
          std::to_string(webkit_get_micro_version()),
      lists_peer_connection()};
  return info;
}

}  // namespace tallowby::desktop::platform::gtk
