"""A sign-in made in the shell survives a restart: the session cookie is kept in the data
directory and sent again by the next run."""

import json
import os
import signal
import subprocess

from e2e_harness.fake import page_requests
from e2e_harness.waiting import wait_for

EMAIL = "fan@example.org"


def stored_sessions(service):
    with open(os.path.join(service.state_dir, "sessions.json"), encoding="utf-8") as f:
        return json.load(f)["sessions"]


def test_a_sign_in_survives_a_restart(desktop):
    service, home = desktop.service, desktop.home
    # The emailed sign-in link, opened in the shell as the location it resumes at.
    answer = service.call("POST", "/login/email", body=("email=" + EMAIL.replace("@", "%40")).encode(),
                          headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert answer.status == 200, answer.text
    link = [entry["url"] for entry in service.mailbox() if entry["email"] == EMAIL][-1]
    home.write_last_url(link)
    service.call("DELETE", "/__test/requests")

    desktop.start_shell()
    desktop.wait_for_tab("Dashboard")

    first = page_requests(service.requests())
    assert [e["status"] for e in first if e["path"] == "/login/complete"] == [303], first
    dashboards = [e for e in first if e["path"] == "/dashboard"]
    assert dashboards and dashboards[-1]["sessionCookieValid"], "the dashboard came without the new session"
    sessions = [value for value, record in stored_sessions(service).items() if record.get("email") == EMAIL]
    assert len(sessions) == 1
    cookie_files = wait_for(lambda: home.files_containing(sessions[0].encode()),
                            what="the session cookie to be written under the data directory %s" % home.data,
                            check=desktop.shell.check_running)

    desktop.shell.stop(signal.SIGTERM)
    assert home.files_containing(sessions[0].encode()), "the cookie store %s lost the session" % cookie_files
    if home.read_last_url() == link:
        os.remove(home.last_url_path)  # the link works once; a location the shell saved itself stays
    service.call("DELETE", "/__test/requests")

    desktop.start_shell()
    desktop.wait_for_tab("Dashboard")

    second = page_requests(service.requests())
    assert not [e for e in second if e["path"].startswith(("/login", "/signup"))], second
    dashboards = [e for e in second if e["path"] == "/dashboard"]
    assert dashboards, second
    assert all(e["sessionCookieValid"] for e in dashboards), "the restarted shell did not send the session"


def test_the_agenda_dump_uses_the_stored_session_without_a_display(desktop):
    """A user diagnosing the menu-bar item over SSH: no display, no session in the environment,
    only the sign-in the shell stored."""
    service = desktop.service
    answer = service.call("POST", "/login/email", body=("email=" + EMAIL.replace("@", "%40")).encode(),
                          headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert answer.status == 200, answer.text
    desktop.home.write_last_url([e["url"] for e in service.mailbox() if e["email"] == EMAIL][-1])
    desktop.start_shell()
    desktop.wait_for_tab("Dashboard")
    session = [value for value, record in stored_sessions(service).items() if record.get("email") == EMAIL][0]
    wait_for(lambda: desktop.home.files_containing(session.encode()), what="the stored session",
             check=desktop.shell.check_running)
    desktop.shell.stop(signal.SIGTERM)

    env = desktop.shell_env(extra={"TALLOWBY_DESKTOP_AGENDA_DUMP": "1"})
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TALLOWBY_DESKTOP_SESSION"):
        env.pop(name, None)
    done = subprocess.run([desktop.binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert json.loads(done.stdout)["status"] == "Ok"
    assert session.encode() not in done.stdout + done.stderr
