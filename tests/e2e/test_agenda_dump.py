"""The agenda dump: without a display, one agenda request for the user's local day, printed as one
JSON document with what the menu-bar item would show, in the zone of TZ; a failed request is one
line on standard error and exit status 1. The session never shows in what it prints."""

import datetime as dt
import json
import os
import subprocess
import urllib.parse
import zoneinfo

import pytest

from e2e_harness.driver import closed_port

AGENDA_CALL = "/trpc/user.desktopAgenda.get"
WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
DOT = " \u00b7 "
# Optional members of the agenda's records: an absent one reads as null.
OPTIONAL = {"upcoming": ("joinUrl",), "todaysReplays": ("durationSeconds", "watchUrl", "settingsUrl")}


def run_dump(binary, tmp_path, service_url, session, zone):
    env = {
        "HOME": str(tmp_path / "home"),
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "TZ": zone,
        "TALLOWBY_DESKTOP_URL": service_url,
        "TALLOWBY_DESKTOP_USER_DATA": str(tmp_path / "data"),
        "TALLOWBY_DESKTOP_SESSION": session,
        "TALLOWBY_DESKTOP_AGENDA_DUMP": "1",
    }
    before = dt.datetime.now(dt.timezone.utc)
    done = subprocess.run([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    after = dt.datetime.now(dt.timezone.utc)
    out, err = done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")
    assert session not in out and session not in err, "the session token was printed"
    return done.returncode, out, err, (before, after)


def instant(text):
    return dt.datetime.fromisoformat(text.replace("Z", "+00:00"))


def as_records(agenda):
    """The agenda with instants as instants and absent optional members as null."""
    records = json.loads(json.dumps(agenda))
    for event in records["upcoming"]:
        event["startsAt"], event["endsAt"] = instant(event["startsAt"]), instant(event["endsAt"])
    for member, keys in OPTIONAL.items():
        for record in records[member]:
            for key in keys:
                record.setdefault(key, None)
    return records


def offset_iso(local):
    minutes = int(local.utcoffset().total_seconds()) // 60
    sign = "-" if minutes < 0 else "+"
    return local.strftime("%Y-%m-%dT%H:%M:%S.000") + "%s%02d:%02d" % (sign, abs(minutes) // 60, abs(minutes) % 60)


def day_bounds(now, zone):
    today = now.astimezone(zone).date()
    start = dt.datetime.combine(today, dt.time(), zone)
    end = dt.datetime.combine(today + dt.timedelta(days=1), dt.time(), zone)
    return offset_iso(start), offset_iso(end)


def clock(when, zone):
    local = when.astimezone(zone)
    return "%d:%02d %s" % (local.hour % 12 or 12, local.minute, "AM" if local.hour < 12 else "PM")


def day_and_clock(start, now, zone):
    days = (start.astimezone(zone).date() - now.astimezone(zone).date()).days
    name = {0: "Today", 1: "Tomorrow"}.get(days, WEEKDAYS[start.astimezone(zone).weekday()])
    return name + " " + clock(start, zone)


def countdown(start, now):
    ms = int((start - now) / dt.timedelta(milliseconds=1))
    assert 0 < ms < 3_600_000, "the countdowns checked here are under an hour"
    return "in %dm" % max((ms + 30_000) // 60_000, 1)


def expected_lines(records, now, zone):
    """Menu lines that follow from the agenda at `now`: the live sessions, the next event with its
    countdown and local start, the later events with their local starts, and the refresh time."""
    live = {s["eventId"] for s in records["liveNow"]}
    pending = [e for e in records["upcoming"] if e["endsAt"] > now and e["eventId"] not in live]
    lines = ["> \u25cf LIVE" + DOT + s["eventName"] + DOT + s["artistName"] for s in records["liveNow"]]
    if pending:
        first = pending[0]
        lines.append("> Next: " + first["title"] + DOT + countdown(first["startsAt"], now))
        lines.append("  " + day_and_clock(first["startsAt"], now, zone) + DOT + first["artistName"])
    lines += ["> " + day_and_clock(e["startsAt"], now, zone) + DOT + e["title"] + DOT + e["artistName"]
              for e in pending[1:]]
    lines.append("> Refresh (updated %s)" % clock(now, zone))
    return lines


def check_menu(menu, records, span, zone):
    # The dump read the clock once, somewhere between `before` and `after`.
    either = zip(expected_lines(records, span[0], zone), expected_lines(records, span[1], zone))
    missing = [pair for pair in either if pair[0] not in menu and pair[1] not in menu]
    assert not missing, "menu lacks %r\nmenu: %s" % (missing, json.dumps(menu, indent=1, ensure_ascii=False))
    for replay in records["todaysReplays"]:
        assert any(line.startswith("> " + replay["title"] + DOT + replay["artistName"] + DOT) for line in menu), menu


def parse_document(out):
    document = json.loads(out)
    assert out == json.dumps(document, indent=2, sort_keys=True, ensure_ascii=False) + "\n", \
        "not one document with two-space indentation and sorted keys:\n" + out
    assert set(document) == {"agenda", "iconLoad", "menu", "status", "title", "tooltip"}
    return document


@pytest.mark.parametrize("zone_name", ["Asia/Kolkata", "America/Santiago"])
def test_the_dump_shows_the_agenda_in_the_local_zone(binary, fake, tmp_path, zone_name):
    zone = zoneinfo.ZoneInfo(zone_name)
    fake.reset_agenda()
    session = fake.new_session()

    status, out, err, span = run_dump(binary, tmp_path, fake.base_url, session, zone_name)
    assert status == 0, err
    document = parse_document(out)

    calls = fake.requests(AGENDA_CALL)
    assert len(calls) == 1 and calls[0]["bearerValid"], calls
    asked = json.loads(urllib.parse.parse_qs(calls[0]["query"])["input"][0])["json"]
    assert (asked["dayStart"], asked["dayEnd"]) in {day_bounds(t, zone) for t in span}, asked
    answer = fake.call("GET", AGENDA_CALL + "?" + calls[0]["query"], headers={"Authorization": "Bearer " + session})
    assert answer.status == 200, answer.text
    served = answer.json()["result"]["data"]["json"]

    assert as_records(document["agenda"]) == as_records(served)
    assert document["status"] == "Ok"
    assert document["iconLoad"] is True
    records = as_records(served)
    check_menu(document["menu"], records, span, zone)
    live = records["liveNow"][0]["eventName"]
    assert (document["title"], document["tooltip"]) == ("LIVE", "LIVE" + DOT + live)

    # With nothing live, the title counts down to the next event.
    quiet = dict(served, liveNow=[])
    fake.set_agenda({"agenda": quiet})
    status, out, err, span = run_dump(binary, tmp_path, fake.base_url, session, zone_name)
    assert status == 0, err
    document = parse_document(out)
    records = as_records(quiet)
    assert as_records(document["agenda"]) == records
    check_menu(document["menu"], records, span, zone)
    first = records["upcoming"][0]
    shown = {(countdown(first["startsAt"], t), first["title"] + DOT + countdown(first["startsAt"], t)) for t in span}
    assert (document["title"], document["tooltip"]) in shown, (document["title"], document["tooltip"])


def test_an_unreachable_service_fails_the_dump(binary, fake, tmp_path):
    session = fake.new_session()
    status, out, err, _ = run_dump(binary, tmp_path, "http://127.0.0.1:%d" % closed_port(), session, "Asia/Kolkata")
    assert status == 1
    assert out == ""
    assert err.startswith("agenda dump failed: ") and err.count("\n") == 1, err
