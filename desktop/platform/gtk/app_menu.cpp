#include "desktop/platform/gtk/app_menu.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <variant>

#include "core/build_config.h"
#include "desktop/platform/gtk/menu_text.h"

namespace tallowby::desktop::platform::gtk {
namespace {

constexpr char focus_window_action[] = "focus-window";
// A chosen row of the Agenda submenu, its id the target; rows that only inform use the disabled one.
constexpr char agenda_row_action[] = "agenda-row";
constexpr char agenda_info_action[] = "agenda-info";

struct StandardEntry {
  menu::StandardItem item;
  const char* action;
  const char* label;  // empty: built from the product name
  // Bound to the action. Editing keys are only shown: the web views handle them, and binding
  // them would take them away from text fields.
  const char* bound_accelerator;
  const char* shown_accelerator;
};

constexpr std::array<StandardEntry, 11> standard_entries{{
    {menu::StandardItem::About, "about", "", nullptr, nullptr},
    {menu::StandardItem::CloseWindow, "close-window", "Close Window", "<Primary>w", nullptr},
    {menu::StandardItem::Undo, "undo", "Undo", nullptr, "<Primary>z"},
    {menu::StandardItem::Redo, "redo", "Redo", nullptr, "<Primary><Shift>z"},
    {menu::StandardItem::Cut, "cut", "Cut", nullptr, "<Primary>x"},
    {menu::StandardItem::Copy, "copy", "Copy", nullptr, "<Primary>c"},
    {menu::StandardItem::Paste, "paste", "Paste", nullptr, "<Primary>v"},
    {menu::StandardItem::SelectAll, "select-all", "Select All", nullptr, "<Primary>a"},
    {menu::StandardItem::Fullscreen, "fullscreen", "Toggle Full Screen", "F11", nullptr},
    {menu::StandardItem::Minimize, "minimize", "Minimize", nullptr, nullptr},
    {menu::StandardItem::Maximize, "maximize", "Maximize", nullptr, nullptr},
}};

const StandardEntry& standard_entry(menu::StandardItem item) {
  for (const auto& entry : standard_entries) {
    if (entry.item == item) return entry;
  }
  return standard_entries.front();
}

const StandardEntry* standard_entry_named(std::string_view action) {
  for (const auto& entry : standard_entries) {
    if (action == entry.action) return &entry;
  }
  return nullptr;
}

bool valid_accelerator(const std::string& accelerator) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
  return key != 0 || modifiers != 0;
}

// Null unbinds.
void set_accelerator(GtkApplication* application, const std::string& action, const char* accelerator) {
  const std::string detailed = "app." + action;
  const char* accelerators[] = {accelerator, nullptr};
  gtk_application_set_accels_for_action(application, detailed.c_str(), accelerators);
}

ObjectRef<GMenuItem> action_item(const std::string& label, const std::string& action) {
  const std::string detailed = "app." + action;
  return ObjectRef<GMenuItem>::adopt(g_menu_item_new(menu_text(label).c_str(), detailed.c_str()));
}

}  // namespace

// The menu is taken down when the application shuts down, while GTK can still take it: the menu
// bar cannot be unset once the application has ended.
AppMenuBar::AppMenuBar(GtkApplication* application, Handlers handlers)
    : application_(application), handlers_(std::move(handlers)) {
  shutdown_handler_ = g_signal_connect(application_, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                                         static_cast<AppMenuBar*>(data)->clear();
                                       }),
                                       this);
}

AppMenuBar::~AppMenuBar() {
  g_signal_handler_disconnect(application_, shutdown_handler_);
  clear();
}

std::string AppMenuBar::standard_label(menu::StandardItem item) {
  const StandardEntry& entry = standard_entry(item);
  if (item == menu::StandardItem::About) return "About " + std::string(build::product_name);
  return entry.label;
}


std::optional<std::string> AppMenuBar::install(const std::vector<menu::AppSubmenu>& submenus,
                                               const std::vector<std::string>& more_actions) {
  std::set<std::string> ids;
  for (const auto& submenu : submenus) {
    for (const auto& entry : submenu.entries) {
      const auto* command = std::get_if<menu::Command>(&entry);
      if (!command) continue;
      if (!g_action_name_is_valid(command->id.c_str())) return "menu: \"" + command->id + "\" is no valid action name";
      if (standard_entry_named(command->id) || command->id == focus_window_action || command->id == agenda_row_action ||
          command->id == agenda_info_action || !ids.insert(command->id).second) {
        return "menu: the action name \"" + command->id + "\" is taken twice";
      }
      if (!command->accelerator.empty() && !valid_accelerator(command->accelerator)) {
        return "menu: \"" + command->id + "\" has an unknown accelerator \"" + command->accelerator + "\"";
      }
    }
  }

  clear();
  auto menubar = ObjectRef<GMenu>::adopt(g_menu_new());
  std::set<menu::StandardItem> standards;
  bool lists_windows = false;
  for (const auto& submenu : submenus) {
    auto items = ObjectRef<GMenu>::adopt(g_menu_new());
    auto section = ObjectRef<GMenu>::adopt(g_menu_new());
    const auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
      g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(section.get()));
      section = ObjectRef<GMenu>::adopt(g_menu_new());
    };
    for (const auto& entry : submenu.entries) {
      if (const auto* command = std::get_if<menu::Command>(&entry)) {
        auto action = add_command_action(command->id);
        if (!command->accelerator.empty()) set_accelerator(application_, command->id, command->accelerator.c_str());
        const int position = g_menu_model_get_n_items(G_MENU_MODEL(section.get()));
        g_menu_append_item(section.get(), action_item(command->label, command->id).get());
        commands_[command->id] = CommandItem{section, position, action};
      } else if (const auto* standard = std::get_if<menu::Standard>(&entry)) {
        const StandardEntry& known = standard_entry(standard->item);
        auto item = action_item(standard_label(standard->item), known.action);
        if (known.shown_accelerator) g_menu_item_set_attribute(item.get(), "accel", "s", known.shown_accelerator);
        g_menu_append_item(section.get(), item.get());
        standards.insert(standard->item);
      } else {
        close_section();
      }
    }
    close_section();
    if (submenu.id == menu::agenda_menu_id && !agenda_) {
      agenda_ = ObjectRef<GMenu>::share(items.get());
      // The rows have no section of their own: each group of them is one.
      auto row = ObjectRef<GSimpleAction>::adopt(g_simple_action_new(agenda_row_action, G_VARIANT_TYPE_STRING));
      g_signal_connect(row.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                         auto& self = *static_cast<AppMenuBar*>(data);
                         if (parameter && self.handlers_.command) {
                           self.handlers_.command(g_variant_get_string(parameter, nullptr));
                         }
                       }),
                       this);
      add_action(row.get());
      auto info = ObjectRef<GSimpleAction>::adopt(g_simple_action_new(agenda_info_action, nullptr));
      g_simple_action_set_enabled(info.get(), FALSE);
      add_action(info.get());
      set_rows(agenda_rows_);
    }
    if (submenu.id == "window-menu" && !lists_windows) {
      lists_windows = true;
      window_section_ = ObjectRef<GMenu>::adopt(g_menu_new());
      g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(window_section_.get()));
    }
    g_menu_append_submenu(menubar.get(), menu_text(submenu.title).c_str(), G_MENU_MODEL(items.get()));
  }

  for (const menu::StandardItem item : standards) {
    const StandardEntry& known = standard_entry(item);
    auto action = ObjectRef<GSimpleAction>::adopt(g_simple_action_new(known.action, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction* activated, GVariant*, gpointer data) {
                       auto& self = *static_cast<AppMenuBar*>(data);
                       const StandardEntry* entry = standard_entry_named(g_action_get_name(G_ACTION(activated)));
                       if (entry && self.handlers_.standard) self.handlers_.standard(entry->item);
                     }),
                     this);
    add_action(action.get());
    if (known.bound_accelerator) set_accelerator(application_, known.action, known.bound_accelerator);
  }
  for (const auto& id : more_actions) {
    // An id already taken keeps its first action.
    if (!g_action_name_is_valid(id.c_str()) || standard_entry_named(id) || id == focus_window_action ||
        !ids.insert(id).second) {
      continue;
    }
    add_command_action(id);
  }
  if (lists_windows) {
    auto action = ObjectRef<GSimpleAction>::adopt(g_simple_action_new(focus_window_action, G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                       auto& self = *static_cast<AppMenuBar*>(data);
                       if (parameter && self.handlers_.focus_window) {
                         self.handlers_.focus_window(g_variant_get_string(parameter, nullptr));
                       }
                     }),
                     this);
    add_action(action.get());
    rebuild_window_section();
  }

  menubar_ = std::move(menubar);
  gtk_application_set_menubar(application_, G_MENU_MODEL(menubar_.get()));
  // GTK binds every accelerator a menu shows when the menu bar is set; the shown-only ones are
  // unbound again.
  for (const menu::StandardItem item : standards) {
    const StandardEntry& known = standard_entry(item);
    if (known.shown_accelerator && !known.bound_accelerator) set_accelerator(application_, known.action, nullptr);
  }
  return std::nullopt;
}

void AppMenuBar::set_rows(const std::vector<menu::RenderedItem>& rows) {
  agenda_rows_ = rows;
  if (!agenda_) return;
  g_menu_remove_all(agenda_.get());
  auto section = ObjectRef<GMenu>::adopt(g_menu_new());
  const auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
    g_menu_append_section(agenda_.get(), nullptr, G_MENU_MODEL(section.get()));
    section = ObjectRef<GMenu>::adopt(g_menu_new());
  };
  for (const auto& row : rows) {
    if (row.type == menu::RenderedItem::Type::Separator) {
      close_section();
      continue;
    }
    const bool checked = row.type == menu::RenderedItem::Type::Check && row.checked;
    auto item = ObjectRef<GMenuItem>::adopt(g_menu_item_new(menu_text((checked ? "✓ " : "") + row.text).c_str(), nullptr));
    if (row.enabled && !row.id.empty()) {
      const std::string action = std::string("app.") + agenda_row_action;
      g_menu_item_set_action_and_target_value(item.get(), action.c_str(), g_variant_new_string(row.id.c_str()));
    } else {
      g_menu_item_set_detailed_action(item.get(), (std::string("app.") + agenda_info_action).c_str());
    }
    g_menu_append_item(section.get(), item.get());
  }
  close_section();
}

void AppMenuBar::set_command(const std::string& id, const std::string& text, bool enabled) {
  const auto found = commands_.find(id);
  if (found == commands_.end()) return;
  CommandItem& command = found->second;
  // A GMenu item cannot be changed in place: it is replaced where it stands.
  g_menu_remove(command.section.get(), command.position);
  g_menu_insert_item(command.section.get(), command.position, action_item(text, id).get());
  g_simple_action_set_enabled(command.action.get(), enabled);
}

void AppMenuBar::add_window(const std::string& label, const std::string& title) {
  windows_.emplace_back(label, title);
  rebuild_window_section();
}

void AppMenuBar::retitle_window(const std::string& label, const std::string& title) {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.first == label; });
  if (found == windows_.end() || found->second == title) return;
  found->second = title;
  rebuild_window_section();
}

void AppMenuBar::remove_window(const std::string& label) {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.first == label; });
  if (found == windows_.end()) return;
  windows_.erase(found);
  rebuild_window_section();
}

void AppMenuBar::clear() {
  for (const auto& name : action_names_) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application_), name.c_str());
    if (action) g_signal_handlers_disconnect_by_data(action, this);
    set_accelerator(application_, name, nullptr);
    g_action_map_remove_action(G_ACTION_MAP(application_), name.c_str());
  }
  action_names_.clear();
  commands_.clear();
  window_section_.reset();
  agenda_.reset();
  if (menubar_ && gtk_application_get_menubar(application_) == G_MENU_MODEL(menubar_.get())) {
    gtk_application_set_menubar(application_, nullptr);
  }
  menubar_.reset();
}

ObjectRef<GSimpleAction> AppMenuBar::add_command_action(const std::string& id) {
  auto action = ObjectRef<GSimpleAction>::adopt(g_simple_action_new(id.c_str(), nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction* activated, GVariant*, gpointer data) {
                     auto& self = *static_cast<AppMenuBar*>(data);
                     if (self.handlers_.command) self.handlers_.command(g_action_get_name(G_ACTION(activated)));
                   }),
                   this);
  add_action(action.get());
  return action;
}

void AppMenuBar::add_action(GSimpleAction* action) {
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
  action_names_.emplace_back(g_action_get_name(G_ACTION(action)));
}

void AppMenuBar::rebuild_window_section() {
  if (!window_section_) return;
  GMenu* section = window_section_.get();
  g_menu_remove_all(section);
  for (const auto& [label, title] : windows_) {
    const std::string shown = title.empty() ? std::string(build::product_name) : title;
    auto item = ObjectRef<GMenuItem>::adopt(g_menu_item_new(menu_text(shown).c_str(), nullptr));
    const std::string detailed = std::string("app.") + focus_window_action;
    g_menu_item_set_action_and_target_value(item.get(), detailed.c_str(), g_variant_new_string(label.c_str()));
    g_menu_append_item(section, item.get());
  }
}

}  // namespace tallowby::desktop::platform::gtk
