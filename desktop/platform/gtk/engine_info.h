// The web engine the shell shows pages with, and whether it can make calls (WebRTC).
#pragma once

#include "core/calls/call_texts.h"

namespace tallowby::desktop::platform::gtk {

// Read once per process from the engine's own list of features, without starting a web process.
const ::tallowby::calls::EngineInfo& engine_info();

}  // namespace tallowby::desktop::platform::gtk
