#include "desktop/state/lifecycle.h"

namespace tallowby::desktop::state {

void Lifecycle::clear_quit() {
  quitting = false;
  restart_after = false;
  reply_pending = false;
  stay_running = false;
}

bool Lifecycle::begin_quit(QuitMode mode) {
  if (quitting) {
    if (mode != QuitMode::KeepRunning && stay_running) {
      stay_running = false;
      restart_after = mode == QuitMode::Restart;
    }
    return false;
  }
  quitting = true;
  restart_after = mode == QuitMode::Restart;
  stay_running = mode == QuitMode::KeepRunning;
  return true;
}

QuitEnding Lifecycle::end_quit() {
  if (!quitting) return QuitEnding::Cancelled;
  if (reply_pending) return QuitEnding::ReplyYes;
  if (restart_after) return QuitEnding::Restart;
  if (stay_running) {
    clear_quit();
    return QuitEnding::StayRunning;
  }
  return QuitEnding::Exit;
}

bool Lifecycle::cancel_quit() {
  const bool answer_no = reply_pending;
  clear_quit();
  return answer_no;
}

TerminateDecision Lifecycle::terminate(bool tabs_open) {
  if (quitting) {
    if (stay_running) {
      stay_running = false;
      reply_pending = true;
      return TerminateDecision::Later;
    }
    return TerminateDecision::Cancel;
  }
  if (tabs_open) {
    reply_pending = true;
    return TerminateDecision::StartQuit;
  }
  return TerminateDecision::Now;
}

}  // namespace tallowby::desktop::state
