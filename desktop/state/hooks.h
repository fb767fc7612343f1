// Where one feature tells the others that something they show changed, without knowing them: the
// application layer fills these in once, before the event loop runs, and features call them on
// the main thread.
#pragma once

#include <functional>

namespace tallowby::desktop::state {

struct Hooks {
  // A capture began or ended reaching a page (ComputerAudioState::sharing changed).
  std::function<void()> audio_sharing_changed;
};

}  // namespace tallowby::desktop::state
