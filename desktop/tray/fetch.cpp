/*
 * Finds the web session's token and makes one agenda request with it. A caller runs `session_id`
 * first and hands its answer, which may be empty, to `fetch_agenda` on a worker, since the request
 * blocks.
 */
#include "desktop/tray/fetch.h"

#include <atomic>
#include <memory>
#include <utility>

#include "core/agenda/query.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::tray {
namespace {

// The cookie store's answer and the time-out race; whichever comes first answers.
struct SessionRead {
  std::atomic<bool> answered{false};
  std::function<void(std::optional<std::string>)> done;

  void answer(std::optional<std::string> session) {
    // The exchange lets only the first caller through: a cookie read at 2 s answers, and the timer
    // at 5 s finds true and returns.
    if (answered.exchange(true, std::memory_order_acq_rel)) return;
    // Moved out because the losing closure keeps this object alive; what the callback captured is
    // let go once it has run.
    auto callback = std::move(done);
    callback(std::move(session));
  }
};

}  // namespace

void session_id(Shell& shell, std::function<void(std::optional<std::string>)> done) {
  if (shell.config().session) {
    done(shell.config().session);
    return;
  }
  const auto host = shell.config().origin.hostname();
  if (host.empty()) {
    done(std::nullopt);
    return;
  }
  auto read = std::make_shared<SessionRead>();
  read->done = std::move(done);
  shell.runtime().post_to_main([&shell, host = std::string(host), read] {
    shell.platform().read_cookie("session", host, [read](std::optional<std::string> value) {
      read->answer(std::move(value));
    });
  });
  // The clock starts when the read is posted, so time spent waiting for a busy main thread counts
  // too.
  shell.runtime().after(session_read_timeout, [read] { read->answer(std::nullopt); });
}

agenda::AgendaFetch fetch_agenda(platform::HttpClient& http, const url::Url& origin,
                                 const std::optional<std::string>& session, agenda::Instant now,
                                 agenda::TimeZone zone) {
  if (!session) return agenda::FetchedAgenda{agenda::AgendaStatus::SignedOut, std::nullopt};
  const auto url = agenda::agenda_query_url(origin, now, zone);
  if (!url) return Error{url.error()};
  const platform::HttpHeaders headers = {{"Authorization", "Bearer " + *session}, {"Accept", "application/json"}};
  // Only a request without a response is an error here; the HTTP status goes to the reader with
  // the body.
  const auto response = http.get(url.value(), headers, agenda_request_timeout);
  if (!response) return Error{response.error()};
  return agenda::read_agenda_answer(response->status, response->body);
}

}  // namespace tallowby::desktop::tray
