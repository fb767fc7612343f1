#include "desktop/platform/gtk/main_loop.h"

#include <glib.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace tallowby::desktop::platform::gtk {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  auto& task = *static_cast<Task*>(data);
  try {
    task();
  } catch (const std::exception& error) {
    std::cerr << std::string("shell: a main-thread task failed: ") + error.what() + "\n";
  } catch (...) {
    std::cerr << "shell: a main-thread task failed\n";
  }
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void queue_on_main_loop(std::function<void()> task) {
  // An idle source at the default priority, the one g_main_context_invoke uses, but attached
  // instead of invoked so that it never runs inline.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new Task(std::move(task)), delete_task);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace tallowby::desktop::platform::gtk
