// The menu-bar item on Linux: a StatusNotifierItem of our own on the session bus with its menu
// exported through libdbusmenu-glib (com.canonical.dbusmenu). It registers with the
// StatusNotifierWatcher when one is present and again whenever a watcher appears; without one it
// still exists and says so once on the standard error stream. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/menu/menu.h"

namespace tallowby::desktop::platform::gtk {

class TrayItem {
 public:
  struct Spec {
    std::string id;        // the item's Id, e.g. "tallowby-agenda"
    std::string tooltip;   // ToolTip title until set_text changes it
    std::string icon_png;  // PNG bytes, exported as IconPixmap
    std::string icon_theme_path;  // IconThemePath
    std::string icon_name;        // IconName, looked for in that path first
  };

  // Creates the item and exports it; the error says why it could not be created (no session
  // bus). `on_click` receives the id of an enabled item the user chose.
  // `on_host` hears whether a StatusNotifierWatcher is on the bus: at once, and at every change.
  static std::unique_ptr<TrayItem> create(const Spec& spec, std::function<void(const std::string&)> on_click,
                                          std::function<void(bool present)> on_host, std::string* error);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  // The label beside the icon (XAyatanaLabel, also Title) and the ToolTip's title.
  void set_text(const std::string& title, const std::string& tooltip);
  // Replaces the exported menu. The error says which item could not be built; the old menu
  // stays then.
  std::optional<std::string> set_menu(const std::vector<menu::RenderedItem>& items);

 private:
  struct State;
  explicit TrayItem(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tallowby::desktop::platform::gtk
