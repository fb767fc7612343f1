"""The behaviours of the fake service that the shell's end-to-end tests rely on.

Run with: /usr/bin/python3 -m pytest tests/fake_service
"""

import datetime as dt
import json
import os
import socket
import time
import urllib.parse

import pytest

from fake_service_process import FakeService

AGENDA_PATH = "/trpc/user.desktopAgenda.get"
PAIRING_PATH = "/trpc/user.agent.devices.startPairing"


def offset_iso(local):
    text = local.strftime("%Y-%m-%dT%H:%M:%S.000%z")
    return text[:-2] + ":" + text[-2:]


def agenda_path(now=None):
    """The agenda query for the local day, in the form the shell sends it."""
    local = (now or dt.datetime.now().astimezone())
    start = local.replace(hour=0, minute=0, second=0, microsecond=0)
    end = (start + dt.timedelta(days=1, hours=3)).replace(hour=0).astimezone()
    text = json.dumps({"json": {"dayEnd": offset_iso(end), "dayStart": offset_iso(start), "horizonDays": 7}},
                      separators=(",", ":"))
    return AGENDA_PATH + "?" + urllib.parse.urlencode({"input": text})


def bearer(token):
    return {"Authorization": "Bearer " + token, "Accept": "application/json"}


def parse_instant(text):
    assert text.endswith("Z"), text
    return dt.datetime.fromisoformat(text[:-1] + "+00:00")


@pytest.fixture()
def service(tmp_path):
    with FakeService(state_dir=tmp_path / "state") as running:
        yield running


def set_cookie_attributes(header):
    parts = [p.strip() for p in header.split(";")]
    name, _, value = parts[0].partition("=")
    attributes = {}
    for part in parts[1:]:
        key, _, val = part.partition("=")
        attributes[key.lower()] = val
    return name, value, attributes


def test_sign_in_sets_a_persistent_http_only_session_cookie(service):
    answer = service.call("POST", "/login", b"email=ada%40example.org",
                          {"Content-Type": "application/x-www-form-urlencoded"})
    assert answer.status == 303
    assert answer.headers["Location"] == "/dashboard"
    name, value, attributes = set_cookie_attributes(answer.headers["Set-Cookie"])
    assert name == "session"
    assert len(value) >= 32
    assert attributes == {"path": "/", "max-age": "2592000", "httponly": "", "samesite": "Lax"}

    page = service.call("GET", "/dashboard", headers={"Cookie": "session=" + value})
    assert page.status == 200
    assert "<title>Dashboard</title>" in page.text
    assert 'data-signed-in="true"' in page.text and "ada@example.org" in page.text
    assert 'data-signed-in="false"' in service.call("GET", "/dashboard").text

    again = service.call("POST", "/login", b"email=ada%40example.org",
                         {"Content-Type": "application/x-www-form-urlencoded"})
    assert set_cookie_attributes(again.headers["Set-Cookie"])[1] != value

    out = service.call("GET", "/logout", headers={"Cookie": "session=" + value})
    assert out.status == 303
    name, cleared, attributes = set_cookie_attributes(out.headers["Set-Cookie"])
    assert (name, cleared, attributes["max-age"]) == ("session", "", "0")
    assert service.call("GET", agenda_path(), headers=bearer(value)).status == 401


def test_emailed_sign_in_link_works_once(service):
    sent = service.call("POST", "/login/email", b"email=bo%40example.org",
                        {"Content-Type": "application/x-www-form-urlencoded"})
    assert sent.status == 200
    [link] = service.mailbox()
    path = link["url"][len(service.base_url):]
    first = service.call("GET", path)
    assert first.status == 303 and first.headers["Location"] == "/dashboard"
    assert "session=" in first.headers["Set-Cookie"]
    second = service.call("GET", path)
    assert second.status == 400 and "Set-Cookie" not in second.headers


def test_agenda_refuses_a_missing_or_unknown_session(service):
    for headers in ({}, bearer("not-a-session"), {"Authorization": "Basic abc"}):
        answer = service.call("GET", agenda_path(), headers=headers)
        assert answer.status == 401
        assert answer.json()["error"]["json"]["data"]["code"] == "UNAUTHORIZED"


def test_agenda_answers_the_generated_agenda_in_the_trpc_envelope(service):
    token = service.new_session()
    answer = service.call("GET", agenda_path(), headers=bearer(token))
    assert answer.status == 200
    assert answer.headers["Content-Type"] == "application/json"
    agenda = answer.json()["result"]["data"]["json"]
    assert set(agenda) == {"artists", "liveNow", "upcoming", "todaysReplays"}
    assert agenda["artists"] and agenda["liveNow"] and agenda["todaysReplays"]

    now = dt.datetime.now(dt.timezone.utc)
    soon, tomorrow = agenda["upcoming"][0], agenda["upcoming"][1]
    for event in agenda["upcoming"]:
        assert {"artistId", "artistName", "eventId", "title", "startsAt", "endsAt", "adminUrl"} <= set(event)
        assert parse_instant(event["endsAt"]) > parse_instant(event["startsAt"])
    assert dt.timedelta(minutes=1) < parse_instant(soon["startsAt"]) - now <= dt.timedelta(minutes=5)
    tomorrow_local = (dt.datetime.now().astimezone() + dt.timedelta(days=1)).date()
    assert parse_instant(tomorrow["startsAt"]).astimezone().date() == tomorrow_local
    starts = [e["startsAt"] for e in agenda["upcoming"]]
    assert starts == sorted(starts)

    # The first event keeps its start between calls, so its reminder is not repeated.
    again = service.call("GET", agenda_path(), headers=bearer(token)).json()["result"]["data"]["json"]
    assert again["upcoming"][0]["startsAt"] == soon["startsAt"]

    assert service.call("GET", AGENDA_PATH, headers=bearer(token)).status == 400
    assert service.call("GET", AGENDA_PATH + "?input=%7B%7D", headers=bearer(token)).status == 400


def test_the_control_endpoint_replaces_the_agenda_answer(service):
    token = service.new_session()
    custom = {"artists": [], "liveNow": [], "upcoming": [], "todaysReplays": []}
    service.set_agenda(custom)
    assert service.call("GET", agenda_path(), headers=bearer(token)).json() == \
        {"result": {"data": {"json": custom}}}

    service.set_agenda({"status": 500})
    failed = service.call("GET", agenda_path(), headers=bearer(token))
    assert failed.status == 500 and "error" in failed.json()

    service.set_agenda({"status": 200, "raw": "garbage"})
    garbage = service.call("GET", agenda_path(), headers=bearer(token))
    assert (garbage.status, garbage.body) == (200, b"garbage")

    service.set_agenda({"delay": 1})
    started = time.monotonic()
    slow = service.call("GET", agenda_path(), headers=bearer(token))
    assert slow.status == 200 and time.monotonic() - started >= 1

    # Refusal comes before any set answer.
    assert service.call("GET", agenda_path()).status == 401

    service.reset_agenda()
    assert service.call("GET", agenda_path(), headers=bearer(token)).json()["result"]["data"]["json"]["liveNow"]
    assert service.call("POST", "/__test/agenda", {"status": "x"}).status == 400


def test_the_request_log_says_whether_a_session_came_but_never_its_value(service):
    token = service.new_session()
    service.call("GET", agenda_path(), headers=bearer(token))
    service.call("GET", agenda_path(), headers={"Cookie": "session=" + token})
    with_header, with_cookie = service.requests(AGENDA_PATH)
    assert (with_header["authorization"], with_header["bearerValid"], with_header["accept"]) == \
        (True, True, "application/json")
    assert json.loads(urllib.parse.parse_qs(with_header["query"])["input"][0])["json"]["horizonDays"] == 7
    assert (with_cookie["authorization"], with_cookie["sessionCookieValid"], with_cookie["status"]) == \
        (False, True, 200)
    assert token not in json.dumps(service.requests())


def test_redirect_outside(service):
    answer = service.call("GET", "/redirect-outside")
    assert answer.status == 302
    assert answer.headers["Location"] == "https://example.org/elsewhere"


def test_downloads_are_attachments_under_the_asked_name(service):
    answer = service.call("GET", "/download-file/live_at_5%20%C3%A9.bin?size=1000")
    assert answer.status == 200
    assert answer.headers["Content-Type"] == "application/octet-stream"
    assert answer.headers["Content-Disposition"] == "attachment; filename*=UTF-8''live_at_5%20%C3%A9.bin"
    assert answer.body == bytes((i * 7 + 3) % 251 for i in range(1000))
    page = service.call("GET", "/download?name=a%20b.bin&size=12")
    assert page.status == 200 and b'"/download-file/a%20b.bin?size=12"' in page.body


def test_window_requests_page_embeds_a_frame_of_another_host(service):
    page = service.call("GET", "/window-requests")
    assert page.status == 200
    assert ('src="http://localhost:%d/window-requests/frame"' % service.port).encode() in page.body
    assert service.call("GET", "/window-requests/frame").status == 200


def test_pairing_call(service):
    body = {"json": {"acceptedWaiverVersion": "7", "access": "terminal"}}
    assert service.call("POST", PAIRING_PATH, body).status == 401
    token = service.new_session()
    answer = service.call("POST", PAIRING_PATH, body, bearer(token))
    assert answer.status == 200
    code = answer.json()["result"]["data"]["json"]["code"]
    assert code
    assert service.call("GET", "/__test/pairings").json()["pairings"][0]["code"] == code
    missing_waiver = {"json": {"acceptedWaiverVersion": None, "access": "full"}}
    refused = service.call("POST", PAIRING_PATH, missing_waiver, bearer(token))
    assert refused.status == 400 and refused.json()["error"]["json"]["message"]


def test_update_feed_lists_the_configured_version(service):
    feed = service.call("GET", "/desktop/latest.json").json()
    assert feed["version"] == "0.3.5"
    assert feed["platforms"]["linux-x86_64"]["url"].startswith(service.base_url + "/desktop/files/")


def test_release_files_are_served_whole_or_stall_after_a_part(tmp_path):
    updates = tmp_path / "state" / "updates"
    updates.mkdir(parents=True)
    (updates / "tallowby-0.4.0-linux-x86_64.tar.gz").write_bytes(bytes(range(256)) * 4)
    with FakeService(state_dir=tmp_path / "state") as service:
        path = "/desktop/files/tallowby-0.4.0-linux-x86_64.tar.gz"
        assert service.call("GET", path).body == bytes(range(256)) * 4
        assert service.call("GET", "/desktop/files/missing.tar.gz").status == 404
        assert service.set_update({"stall_after": -1}).status == 400
        assert service.set_update({"stall_after": 100}).status == 200
        with socket.create_connection(("127.0.0.1", service.port), timeout=5) as connection:
            connection.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
            received = b""
            while b"\r\n\r\n" not in received or len(received.split(b"\r\n\r\n", 1)[1]) < 100:
                received += connection.recv(4096)
            head, body = received.split(b"\r\n\r\n", 1)
            assert b"Content-Length: 1024" in head
            assert body == bytes(range(100))
            connection.settimeout(0.5)
            with pytest.raises(socket.timeout):
                connection.recv(4096)


def test_sessions_survive_a_restart_with_a_state_directory(tmp_path):
    port_file = tmp_path / "port"
    first = FakeService(state_dir=tmp_path / "state", extra_args=["--port-file", str(port_file)]).start()
    try:
        assert int(port_file.read_text()) == first.port
        token = first.new_session()
    finally:
        assert first.stop() == 0
    assert oct(os.stat(tmp_path / "state" / "sessions.json").st_mode & 0o777) == "0o600"
    with FakeService(state_dir=tmp_path / "state") as second:
        assert second.call("GET", agenda_path(), headers=bearer(token)).status == 200
