// Where one feature tells the others that something they show or own changed, without knowing
// them: the application layer fills these in once, before the event loop runs, and features call
// them on the main thread. An unset hook means no other feature cares.
#pragma once

#include <functional>
#include <utility>

namespace tallowby::desktop::state {

struct Hooks {
  // A capture began or ended reaching a page (ComputerAudioState::sharing changed).
  std::function<void()> audio_sharing_changed;
  // The Bridge's state or its rows changed.
  std::function<void()> bridge_changed;
  // The update state changed.
  std::function<void()> updates_changed;
  // A page of a tab or pop-up finished loading.
  std::function<void()> page_loaded;
  // The user chose to stay on a page that asked before leaving.
  std::function<void()> stayed_on_page;
  // The last tab window closed outside a quit.
  std::function<void()> last_tab_closed;
  // Closes the open call window, asking its page as a tab's is asked; `done` runs once it is gone,
  // or not at all when the user stays.
  std::function<void(std::function<void()> done)> close_call_window;
};

// Runs `hook` when it is set.
template <typename Hook, typename... Args>
void notify(const Hook& hook, Args&&... args) {
  if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace tallowby::desktop::state
