// The application menu on GTK: a GMenu menu bar on the GtkApplication with one "app." action per
// item. Commands go to the logic by id; standard items and the window list are answered by the
// platform through the handlers given here. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/menu/app_menu.h"
#include "desktop/platform/gtk/object_ref.h"

namespace tallowby::desktop::platform::gtk {

class AppMenuBar {
 public:
  struct Handlers {
    std::function<void(const std::string& id)> command;
    std::function<void(menu::StandardItem item)> standard;
    // A window chosen in the window list, by its label.
    std::function<void(const std::string& window)> focus_window;
  };

  AppMenuBar(GtkApplication* application, Handlers handlers);
  ~AppMenuBar();
  AppMenuBar(const AppMenuBar&) = delete;
  AppMenuBar& operator=(const AppMenuBar&) = delete;

  // Builds the menu bar and its actions, replacing any built before. The error names the item
  // that could not be built; nothing is installed then.
  // `more_actions` become actions without a menu item, reported like commands.
  std::optional<std::string> install(const std::vector<menu::AppSubmenu>& submenus,
                                     const std::vector<std::string>& more_actions = {});
  // The rows of the Agenda submenu, kept for a menu installed later.
  void set_rows(const std::vector<menu::RenderedItem>& rows);
  // Relabels a command and enables or disables it; unknown ids are ignored.
  void set_command(const std::string& id, const std::string& text, bool enabled);

  // The tab windows listed in the window menu, in the order they were added.
  void add_window(const std::string& label, const std::string& title);
  void retitle_window(const std::string& label, const std::string& title);
  void remove_window(const std::string& label);

  // What the menu shows for a standard item.
  static std::string standard_label(menu::StandardItem item);

 private:
  struct CommandItem {
    ObjectRef<GMenu> section;
    int position = 0;
    ObjectRef<GSimpleAction> action;
  };

  void clear();
  void add_action(GSimpleAction* action);
  // An action that reports its name as a command.
  ObjectRef<GSimpleAction> add_command_action(const std::string& id);
  void rebuild_window_section();

  GtkApplication* application_;
  Handlers handlers_;
  gulong shutdown_handler_ = 0;
  ObjectRef<GMenu> menubar_;
  ObjectRef<GMenu> window_section_;  // empty when no submenu lists the windows
  ObjectRef<GMenu> agenda_;          // the Agenda submenu, when the menu has one
  std::vector<menu::RenderedItem> agenda_rows_;
  std::map<std::string, CommandItem> commands_;
  std::vector<std::string> action_names_;  // every action this menu added to the application
  std::vector<std::pair<std::string, std::string>> windows_;  // label, title
};

}  // namespace tallowby::desktop::platform::gtk
