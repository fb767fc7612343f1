#include "desktop/session/session.h"

#include <atomic>
#include <memory>
#include <utility>

#include "desktop/state/shell.h"

namespace tallowby::desktop::session {
namespace {

// The cookie store's answer and the time-out race; whichever comes first answers.
struct SessionRead {
  std::atomic<bool> answered{false};
  std::function<void(std::optional<std::string>)> done;

  void answer(std::optional<std::string> session) {
    if (answered.exchange(true, std::memory_order_acq_rel)) return;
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
  shell.runtime().after(session_read_timeout, [read] { read->answer(std::nullopt); });
}

}  // namespace tallowby::desktop::session
