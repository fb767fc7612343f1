// The Bridge's block of rows in the tray menu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge/bridge_config.h"
#include "core/bridge/bridge_status.h"
#include "core/bridge/hosted_bridge.h"
#include "core/menu/menu.h"

namespace tallowby::bridge {

// What the rows are computed from, gathered by the desktop layer for each render.
struct BridgeMenuView {
  HostedBridge state;
  std::vector<std::string> missing_permissions;  // from the status file when it applies
  std::optional<PairedComputer> paired;
  std::optional<std::string> permission_app;  // from the status file when it applies
  bool is_mac = false;
  // The system has permissions the Bridge may lack even though it is not a Mac (a Linux Bridge
  // that sees the screen and types): the permission row is offered there too.
  bool asks_permissions = false;
};

// Whether the rows for `state` use the status file at all; in other states it is not read.
bool menu_reads_status_file(const std::optional<HostedBridge>& state);

// The view of one render. A state not yet known shows as `Unavailable`. The status file counts
// only for this application's running child ("host" "Tallowby") or for the Bridge's own
// background service ("service" true).
BridgeMenuView bridge_menu_view(const std::optional<HostedBridge>& state, std::optional<PairedComputer> paired,
                                const std::optional<BridgeStatusFile>& status, bool is_mac);

// The rows for the view's state, ending with a separator; no rows at all when `Unavailable`.
menu::MenuRows bridge_menu_rows(const BridgeMenuView& view);

// Appends the row that asks the user to grant the missing permissions, naming `app` when given;
// nothing unless permissions are missing on a Mac or on a system that `asks_permissions`.
void push_permission_row(menu::MenuRows& rows, const BridgeMenuView& view, const std::optional<std::string>& app);

}  // namespace tallowby::bridge
