/*
 * Keeps the tray item in step with the agenda state shared through the shell. A refresh claims the
 * fetching flag, looks up the session, fetches on a worker, stores the outcome and then posts a
 * redraw and the reminders to the main thread. A second timer repeats the redraw and reminders
 * between fetches, since titles and due times depend on the clock. Handles on the shared state are
 * kept to short blocks and let go before platform calls, reports and further refreshes.
 */
#include "desktop/tray/tray.h"

#include <utility>
#include <vector>

#include "core/agenda/menu_rows.h"
#include "core/agenda/reminders.h"
#include "core/agenda/tray_texts.h"
#include "core/audio/consent.h"
#include "core/menu/menu.h"
#include "core/updates/updates.h"
#include "desktop/assets/tray_icon_png.h"
#include "desktop/bridge/host.h"
#include "desktop/lifecycle/keep_running.h"
#include "desktop/session/session.h"
#include "desktop/state/shell.h"
#include "desktop/tray/fetch.h"

namespace tallowby::desktop::tray {
namespace {

constexpr std::string_view default_tooltip = "Tallowby";
constexpr std::chrono::seconds page_load_freshness{30};

// A failed fetch changes the status but keeps the last agenda and its time, so the menu can still
// show them. A successful one without an agenda, as when signed out, drops the agenda.
void store(Shell& shell, agenda::AgendaFetch fetched) {
  {
    auto state = shell.agenda();
    // Cleared under the same lock as the outcome is written, so the next refresh cannot begin
    // before this one is stored.
    state->fetching = false;
    if (!fetched) {
      state->status = agenda::AgendaStatus::Error;
    } else {
      state->status = fetched->status;
      if (fetched->agenda) {
        state->agenda = std::move(fetched.value().agenda);
        state->updated_at = shell.now();
      } else {
        state->agenda.reset();
      }
    }
  }
  if (!fetched) shell.report("agenda: refresh failed: " + fetched.error());
  shell.runtime().post_to_main([&shell] {
    render(shell);
    remind(shell);
  });
}

// Holds `fetching` for one fetch on a worker. A fetch that ends by an exception has no outcome to
// store, and must not leave the refresh loop stopped for the rest of the run.
class FetchInProgress {
 public:
  explicit FetchInProgress(Shell& shell) : shell_(shell) {}
  FetchInProgress(const FetchInProgress&) = delete;
  FetchInProgress& operator=(const FetchInProgress&) = delete;
  ~FetchInProgress() {
    if (!stored_) shell_.agenda()->fetching = false;
  }

  // Stores the outcome, which lets go of `fetching` together with it.
  void store(agenda::AgendaFetch fetched) {
    tray::store(shell_, std::move(fetched));
    // From here the destructor must leave the flag alone: another refresh may already have claimed
    // it.
    stored_ = true;
  }

 private:
  Shell& shell_;
  bool stored_ = false;
};

}  // namespace

std::string_view icon_png() { return {assets::tray_icon_png, sizeof(assets::tray_icon_png) - 1}; }

std::optional<std::string> install(Shell& shell) {
  platform::TraySpec spec;
  spec.id = item_id;
  spec.tooltip = default_tooltip;
  spec.icon_png = icon_png();
  spec.icon_theme_path = (shell.services().processes.resource_dir() / icon_theme_dir).string();
  spec.icon_name = std::string(icon_name);
  // On an error neither timer is started, so nothing is left running for an item that does not
  // exist.
  if (auto error = shell.platform().install_tray(spec)) return error;
  render(shell);
  shell.runtime().every(fetch_period, [&shell] { start_refresh(shell); });
  // The timer's work is posted on, because render and remind belong on the main thread.
  shell.runtime().every(redraw_period, [&shell] {
    shell.runtime().post_to_main([&shell] {
      render(shell);
      remind(shell);
    });
  });
  return std::nullopt;
}

void start_refresh(Shell& shell) {
  {
    auto state = shell.agenda();
    // Tested and set under one lock, so two callers at the same moment cannot both start a fetch.
    // The flag then stays held through the session lookup until the worker's FetchInProgress
    // releases it.
    if (state->fetching) return;
    state->fetching = true;
  }
  session::session_id(shell, [&shell](std::optional<std::string> session) {
    shell.runtime().spawn([&shell, session = std::move(session)] {
      // Created before the request, so that an exception from the fetch still releases the flag.
      FetchInProgress fetch(shell);
      fetch.store(fetch_agenda(shell.services().http, shell.config().origin, session, shell.now(), shell.zone()));
    });
  });
}

void refresh_for_page_load(Shell& shell) {
  {
    auto state = shell.agenda();
    // An agenda 30 seconds old is still fresh and one 31 seconds old is fetched again. Any status
    // but Ok refreshes whatever the age. The lock ends with this block because start_refresh takes
    // it again.
    if (state->status == agenda::AgendaStatus::Ok && state->updated_at &&
        shell.now() - *state->updated_at < page_load_freshness + std::chrono::seconds(1)) {
      return;
    }
  }
  start_refresh(shell);
}

// Collects what the menu needs from elsewhere first, then builds title, tooltip and rows under the
// agenda's lock, and calls the platform after letting it go.
void render(Shell& shell) {
  auto& platform = shell.platform();
  if (!platform.has_tray()) return;
  const auto login = shell.services().login_item.is_enabled();
  // A login item whose state cannot be read is shown as off.
  const bool open_at_login = login.ok() && login.value();
  menu::MenuRows update_rows;
  {
    auto updates = shell.updates();
    update_rows = updates::update_menu_rows(*updates);
  }
  const bool keep_running = keep_running::is_on(shell.data_dir());
  const bool sharing_audio = shell.audio_capture()->sharing.has_value();
  // Before the agenda's lock: the Bridge's rows read its files.
  auto bridge_rows = bridge::menu_rows(shell);
  const auto zone = shell.zone();

  std::string title, tooltip;
  menu::MenuRows rows;
  bool unchanged = false;
  {
    auto state = shell.agenda();
    const auto now = shell.now();
    // Points into the locked state, so it must not be used after this block.
    const agenda::DesktopAgenda* current = state->agenda ? &*state->agenda : nullptr;
    title = agenda::tray_title(current, now);
    tooltip = agenda::tray_tooltip(current, now);
    agenda::AgendaMenuInput input;
    input.update_rows = std::move(update_rows);
    input.bridge_rows = std::move(bridge_rows);
    input.now = now;
    input.agenda = current;
    input.updated_at = state->updated_at;
    input.open_at_login = open_at_login;
    input.keep_running = keep_running;
    input.status = state->status;
    // The audio sharing rows come first, above the agenda's.
    rows = audio::sharing_rows(sharing_audio);
    auto agenda_rows = agenda::build_menu(input, zone);
    rows.insert(rows.end(), std::make_move_iterator(agenda_rows.begin()), std::make_move_iterator(agenda_rows.end()));
    if (sharing_audio) tooltip = audio::sharing_tooltip(tooltip);
    unchanged = rows == state->last_rows;
  }
  // Set on every pass, even when the rows are the same, because title and tooltip are worked out
  // from the current time.
  platform.set_tray_text(title, tooltip);
  // An unchanged menu is left alone, so that a menu the user has open is not rebuilt under them.
  if (unchanged) return;
  const auto rendered = menu::render(rows);
  platform.set_app_menu_rows(rendered);
  // A true result is taken as a failure: the rows are not remembered, so the next render sends the
  // menu again.
  if (platform.set_tray_menu(rendered)) return;
  shell.agenda()->last_rows = std::move(rows);
}

void remind(Shell& shell) {
  struct Due {
    std::string key, title, artist;
  };
  std::vector<Due> due;
  {
    auto state = shell.agenda();
    const agenda::DesktopAgenda* current = state->agenda ? &*state->agenda : nullptr;
    for (const auto* event : agenda::due_reminders(current, shell.now(), state->reminded)) {
      // The texts are copied because the event belongs to the locked state, while the notification
      // is posted later on another thread.
      due.push_back({agenda::reminder_key(*event), event->title, event->artistName});
      // Marked before it is posted, so that the next pass does not queue the same reminder while
      // this one waits its turn.
      state->reminded.insert(due.back().key);
    }
  }
  for (auto& reminder : due) {
    // A hung notification server blocks each call for long: never on the main thread, nor on the
    // workers the refresh loop, the headers and the time limits need; in their order.
    shell.runtime().spawn_serial([&shell, reminder = std::move(reminder)] {
      const auto error = shell.services().notifier.show("Starting in 5 minutes: " + reminder.title, reminder.artist);
      if (!error) return;
      shell.report("shell: could not post the reminder for " + reminder.title + ": " + *error);
      // Forgetting the key lets a later pass try again, as long as the reminder is still due.
      shell.agenda()->reminded.erase(reminder.key);
    });
  }
}

}  // namespace tallowby::desktop::tray
