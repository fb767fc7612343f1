// Drives one TrayItem for test_tray_item.py: `tray_probe <icon.png> <id> <tooltip>`, then one JSON
// command per line on standard input:
//   {"menu": [{"type": "normal"|"check"|"separator", "id": …, "text": …, "enabled": …, "checked": …}, …]}
//   {"text": [title, tooltip]}
// Answers "ready <bus name>" once the item exists, "ok" or "error <why>" per command, and
// "click <id>" per chosen item. Ends at the end of input.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/platform/gtk/tray_item.h"

namespace {

using tallowby::desktop::platform::gtk::TrayItem;
using tallowby::menu::RenderedItem;

struct Probe {
  std::unique_ptr<TrayItem> tray;
  GMainLoop* loop = nullptr;
};

void say(const std::string& line) {
  std::cout << line << std::endl;
}

RenderedItem row_from_json(const nlohmann::json& row) {
  RenderedItem item;
  const auto type = row.at("type").get<std::string>();
  if (type == "check") {
    item.type = RenderedItem::Type::Check;
  } else if (type == "separator") {
    item.type = RenderedItem::Type::Separator;
  } else if (type != "normal") {
    throw std::runtime_error("unknown row type " + type);
  }
  item.id = row.value("id", "");
  item.text = row.value("text", "");
  item.enabled = row.value("enabled", false);
  item.checked = row.value("checked", false);
  return item;
}

void run_command(Probe& probe, const std::string& line) {
  try {
    const auto command = nlohmann::json::parse(line);
    if (command.contains("menu")) {
      std::vector<RenderedItem> items;
      for (const auto& row : command.at("menu")) items.push_back(row_from_json(row));
      if (auto error = probe.tray->set_menu(items)) return say("error " + *error);
    } else if (command.contains("text")) {
      probe.tray->set_text(command.at("text").at(0).get<std::string>(), command.at("text").at(1).get<std::string>());
    } else {
      return say("error unknown command");
    }
    say("ok");
  } catch (const std::exception& error) {
    say(std::string("error ") + error.what());
  }
}

gboolean read_command(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  gchar* raw = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
  if (status != G_IO_STATUS_NORMAL) {
    g_free(raw);
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    g_main_loop_quit(probe.loop);
    return G_SOURCE_REMOVE;
  }
  std::string line(raw, length);
  g_free(raw);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty()) run_command(probe, line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tray_probe <icon.png> <id> <tooltip>\n";
    return 2;
  }
  std::ifstream icon_file(argv[1], std::ios::binary);
  TrayItem::Spec spec{argv[2], argv[3], std::string(std::istreambuf_iterator<char>(icon_file), {})};

  Probe probe;
  std::string error;
  probe.tray = TrayItem::create(spec, [](const std::string& id) { say("click " + id); }, nullptr, &error);
  if (!probe.tray) {
    std::cerr << "tray_probe: " << error << "\n";
    return 1;
  }
  // The same shared connection the item exported itself on.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  say(std::string("ready ") + g_dbus_connection_get_unique_name(bus));
  g_object_unref(bus);

  probe.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), read_command, &probe);
  g_main_loop_run(probe.loop);
  probe.tray.reset();
  g_io_channel_unref(input);
  g_main_loop_unref(probe.loop);
  return 0;
}
