#!/usr/bin/python3
"""A small stand-in for the Tallowby web service, for end-to-end tests and demo runs.

It listens on loopback only and serves the pages, the session cookie, the agenda and pairing
calls and the update feed that the desktop shell talks to, plus control endpoints under
/__test/ through which a test changes the answers and reads what the shell sent.

    /usr/bin/python3 tests/fake_service/tallowby_fake.py --port 0 [--port-file PATH] [--state-dir DIR]

Python standard library only. See README.md beside this file for the endpoints.
"""

import argparse
import base64
import collections
import datetime as dt
import html
import json
import os
import re
import secrets
import signal
import socketserver
import sys
import threading
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOST = "127.0.0.1"
SESSION_COOKIE = "session"
SESSION_MAX_AGE = 2592000  # 30 days
MAX_SLOW_SECONDS = 30.0
MAX_DOWNLOAD_BYTES = 64 * 1024 * 1024
MAX_DELAY_SECONDS = 120.0
MAX_BODY_BYTES = 1 << 20
REQUEST_LOG_SIZE = 500
AGENDA_PROCEDURE = "user.desktopAgenda.get"
PAIRING_PROCEDURE = "user.agent.devices.startPairing"
ACCESS_LEVELS = ("off", "terminal", "full")
UPDATE_PLATFORMS = ("linux-x86_64", "linux-aarch64", "darwin-aarch64", "darwin-x86_64")
PAIRING_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"

TRPC_CODES = {
    400: ("BAD_REQUEST", -32600),
    401: ("UNAUTHORIZED", -32001),
    403: ("FORBIDDEN", -32003),
    404: ("NOT_FOUND", -32004),
    405: ("METHOD_NOT_SUPPORTED", -32005),
    408: ("TIMEOUT", -32008),
    429: ("TOO_MANY_REQUESTS", -32029),
    500: ("INTERNAL_SERVER_ERROR", -32603),
}

RFC3339 = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?([Zz]|[+-]\d{2}:\d{2})$")


# ---------------------------------------------------------------------------------------------
# Time


def utc_now():
    return dt.datetime.now(dt.timezone.utc)


def iso_z(instant):
    """An instant as RFC 3339 text in UTC with milliseconds and the suffix Z."""
    u = instant.astimezone(dt.timezone.utc)
    return u.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (u.microsecond // 1000)


def parse_rfc3339(text):
    """An aware datetime for RFC 3339 text with an offset or Z, else None."""
    if not isinstance(text, str):
        return None
    m = RFC3339.match(text)
    if not m:
        return None
    year, month, day, hour, minute, second, fraction, offset = m.groups()
    micro = int((fraction or "0").ljust(6, "0")[:6])
    if offset in ("Z", "z"):
        tz = dt.timezone.utc
    else:
        sign = -1 if offset[0] == "-" else 1
        hours, minutes = int(offset[1:3]), int(offset[4:6])
        if hours > 23 or minutes > 59:
            return None
        tz = dt.timezone(sign * dt.timedelta(hours=hours, minutes=minutes))
    try:
        return dt.datetime(int(year), int(month), int(day), int(hour), int(minute), int(second),
                           micro, tzinfo=tz)
    except ValueError:
        return None


def local_day_bounds(now=None):
    """The first instants of today and tomorrow in this process's local time zone."""
    local = (now or utc_now()).astimezone()
    start = local.replace(hour=0, minute=0, second=0, microsecond=0)
    end = (start + dt.timedelta(days=1, hours=3)).replace(hour=0)
    return start.astimezone(), end.astimezone()


# ---------------------------------------------------------------------------------------------
# Shared state


class State:
    """Everything the handlers share, behind one lock."""

    def __init__(self, state_dir, update_version, update_notes, update_dir, soon_minutes):
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.base_url = ""
        self.started = utc_now().replace(microsecond=0)
        self.state_dir = state_dir
        self.sessions = {}          # session value -> {"email": ..., "created": ...}
        self.login_links = []       # {"email", "token", "used"}
        self.pairings = []          # {"code", "access", "acceptedWaiverVersion", "time"}
        self.requests = collections.deque(maxlen=REQUEST_LOG_SIZE)
        self.request_seq = 0
        self.soon_minutes = soon_minutes
        self.anchor = self.started
        self.agenda_behaviour = None
        # Where /dashboard redirects to, when set.
        self.dashboard_redirect = None
        self.pairing_behaviour = None
        self.update_behaviour = None
        self.audio_reports = collections.deque(maxlen=400)  # what the computer-audio page saw
        self.update_version = update_version
        self.update_notes = update_notes
        self.update_dir = update_dir
        self._load_sessions()

    # Sessions, kept in memory and, with a state directory, in a file there.

    def _sessions_path(self):
        return os.path.join(self.state_dir, "sessions.json") if self.state_dir else None

    def _load_sessions(self):
        path = self._sessions_path()
        if not path or not os.path.exists(path):
            return
        try:
            with open(path, encoding="utf-8") as f:
                stored = json.load(f).get("sessions", {})
            self.sessions = {k: v for k, v in stored.items() if isinstance(v, dict)}
        except (OSError, ValueError, AttributeError) as error:
            log("could not read the stored sessions: %s" % error)

    def _save_sessions_locked(self):
        path = self._sessions_path()
        if not path:
            return
        os.makedirs(self.state_dir, exist_ok=True)
        tmp = path + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump({"sessions": self.sessions}, f, indent=2)
        os.replace(tmp, path)

    def new_session(self, email):
        value = secrets.token_urlsafe(32)
        with self.lock:
            self.sessions[value] = {"email": email, "created": iso_z(utc_now())}
            self._save_sessions_locked()
        return value

    def session_email(self, value):
        if not value:
            return None
        with self.lock:
            record = self.sessions.get(value)
        return record.get("email", "") if record else None

    def end_session(self, value):
        with self.lock:
            if self.sessions.pop(value, None) is not None:
                self._save_sessions_locked()

    def end_all_sessions(self):
        with self.lock:
            count = len(self.sessions)
            self.sessions.clear()
            self._save_sessions_locked()
        return count

    # Request log.

    def record(self, entry):
        with self.lock:
            self.request_seq += 1
            entry["seq"] = self.request_seq
            self.requests.append(entry)

    # The agenda.

    def agenda_for_day(self, day_start, day_end, horizon_days=7):
        """The agenda to serve for a day: the one a test set, else the generated one."""
        with self.lock:
            behaviour = self.agenda_behaviour
            anchor = self.anchor
        if behaviour and "agenda" in behaviour:
            return behaviour["agenda"]
        return generated_agenda(self.base_url, anchor, self.soon_minutes, day_start, day_end, horizon_days)

    def current_agenda(self):
        start, end = local_day_bounds()
        agenda = self.agenda_for_day(start, end)
        return agenda if isinstance(agenda, dict) else {}

    def reset(self):
        with self.lock:
            self.agenda_behaviour = None
            self.pairing_behaviour = None
            self.update_behaviour = None
            self.dashboard_redirect = None
            self.anchor = utc_now().replace(microsecond=0)
            self.requests.clear()
            self.login_links.clear()
            self.pairings.clear()
            self.audio_reports.clear()


def generated_agenda(base_url, anchor, soon_minutes, day_start, day_end, horizon_days=7):
    """An agenda for the day [day_start, day_end): one event a few minutes after the anchor (the
    service's start or last reset, so its start and reminder key stay put between calls), one
    tomorrow evening, one later in the week, a live session, two replays and two artists."""
    soon_start = anchor + dt.timedelta(minutes=soon_minutes)
    soon_end = soon_start + dt.timedelta(hours=1)
    tomorrow_start = day_end + dt.timedelta(hours=19)
    later_start = day_start + dt.timedelta(days=3, hours=18, minutes=30)
    upcoming = []
    if soon_end > day_start and soon_start < day_end + dt.timedelta(days=horizon_days):
        upcoming.append({
            "artistId": "art-nova",
            "artistName": "Nova Lane",
            "eventId": "evt-soon",
            "title": "Rehearsal with the band",
            "startsAt": iso_z(soon_start),
            "endsAt": iso_z(soon_end),
            "adminUrl": "/events/evt-soon",
            "joinUrl": base_url + "/call/room",
        })
    upcoming.append({
        "artistId": "art-juniper",
        "artistName": "The Juniper Trio",
        "eventId": "evt-tomorrow",
        "title": "Album Preview Night",
        "startsAt": iso_z(tomorrow_start),
        "endsAt": iso_z(tomorrow_start + dt.timedelta(hours=2)),
        "adminUrl": "/events/evt-tomorrow",
        "joinUrl": None,
    })
    upcoming.append({
        "artistId": "art-nova",
        "artistName": "Nova Lane",
        "eventId": "evt-later",
        "title": "Acoustic Session",
        "startsAt": iso_z(later_start),
        "endsAt": iso_z(later_start + dt.timedelta(minutes=90)),
        "adminUrl": base_url + "/events/evt-later",
    })
    upcoming.sort(key=lambda event: event["startsAt"])
    return {
        "artists": [
            {"id": "art-nova", "name": "Nova Lane"},
            {"id": "art-juniper", "name": "The Juniper Trio"},
        ],
        "liveNow": [{
            "artistName": "The Juniper Trio",
            "eventId": "evt-live",
            "eventName": "Late Night Listening Party",
            "adminUrl": "/events/evt-live",
        }],
        "upcoming": upcoming,
        "todaysReplays": [
            {
                "artistName": "Nova Lane",
                "title": "Morning Warm-up",
                "status": "ready",
                "durationSeconds": 754.0,
                "watchUrl": "/replays/rep-warmup",
                "settingsUrl": "/replays/rep-warmup/settings",
            },
            {
                "artistName": "The Juniper Trio",
                "title": "Soundcheck",
                "status": "processing",
                "durationSeconds": None,
                "watchUrl": None,
                "settingsUrl": "/replays/rep-soundcheck/settings",
            },
        ],
    }


def trpc_error(status, message, procedure):
    name, code = TRPC_CODES.get(status, ("INTERNAL_SERVER_ERROR", -32603))
    return {"error": {"json": {"message": message, "code": code,
                               "data": {"code": name, "httpStatus": status, "path": procedure}}}}


def default_error_message(status):
    try:
        return HTTPStatus(status).phrase
    except ValueError:
        return "Error %d" % status


def check_behaviour(body, extra_keys):
    """Checks a control object; returns an error text or None."""
    if "status" in body and (not isinstance(body["status"], int) or isinstance(body["status"], bool)
                             or not 100 <= body["status"] <= 599):
        return "status must be an integer from 100 to 599"
    if "delay" in body and (not isinstance(body["delay"], (int, float)) or isinstance(body["delay"], bool)
                            or body["delay"] < 0):
        return "delay must be a number of seconds, at least 0"
    if "raw" in body and not isinstance(body["raw"], str):
        return "raw must be a string"
    if "message" in body and not isinstance(body["message"], str):
        return "message must be a string"
    if "wrap" in body and not isinstance(body["wrap"], bool):
        return "wrap must be true or false"
    unknown = set(body) - {"status", "delay", "raw", "body", "message"} - set(extra_keys)
    if unknown:
        return "unknown control keys: " + ", ".join(sorted(unknown))
    return None


# ---------------------------------------------------------------------------------------------
# Pages

STYLE = """
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; background: #0a0a0a; color: #f5f5f5;
       font: 16px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
nav { display: flex; flex-wrap: wrap; gap: 1.2rem; align-items: center; padding: .8rem 1.5rem;
      border-bottom: 1px solid #1f1f1f; }
nav .brand { font-weight: 700; color: #f5f5f5; text-decoration: none; margin-right: auto; }
main { max-width: 46rem; margin: 0 auto; padding: 2rem 1.5rem 4rem; }
a { color: #8ab4ff; }
h1 { font-size: 1.8rem; margin: 0 0 1rem; }
h2 { font-size: 1.1rem; margin: 2rem 0 .6rem; color: #bdbdbd; }
ul { padding-left: 1.2rem; }
li { margin: .3rem 0; }
.card { background: #141414; border: 1px solid #232323; border-radius: 12px; padding: 1rem 1.2rem; }
.muted { color: #9a9a9a; }
.pill { display: inline-block; padding: .1rem .6rem; border-radius: 999px; background: #1d3b2a;
        color: #8ee6a8; font-size: .85rem; }
.pill.off { background: #3b1d1d; color: #f0a0a0; }
form { display: grid; gap: .8rem; max-width: 22rem; }
input[type=email], input[type=text] { padding: .6rem .8rem; border-radius: 8px; border: 1px solid #333;
        background: #111; color: #f5f5f5; font-size: 1rem; }
button { padding: .6rem 1.4rem; border-radius: 999px; border: none; background: #f5f5f5;
         color: #0a0a0a; font-size: 1rem; cursor: pointer; }
button.secondary { background: #262626; color: #f5f5f5; }
"""


def download_bytes(size):
    """The content of every download of `size` bytes: no byte repeats its neighbour's value."""
    return bytes((i * 7 + 3) % 251 for i in range(size))


def esc(text):
    return html.escape(str(text), quote=True)


# The call pages' use of window.tallowbyDesktop.systemAudio (see `audio_page`): reports to
# /call/audio-report, driven by the query's action, source, tone and samples.
AUDIO_PAGE_SCRIPT = r"""(() => {
const params = new URLSearchParams(location.search);
const state = document.getElementById('audio-state');
// A page that only counts (samples=counts, for benchmarks) leaves the document alone: a repaint
// twice a second costs the software renderer more than the samples' delivery.
const quiet = params.get('samples') === 'counts' || params.get('samples') === 'quiet';
function report(entry) {
  if (!quiet) state.textContent = entry.kind;
  fetch('/call/audio-report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                               body: JSON.stringify(entry)}).catch(() => {});
}
function base64(int16) {
  const bytes = new Uint8Array(int16.buffer, int16.byteOffset, int16.byteLength);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
// The engine lets a page make sound only after a click, as for any call page.
const tone = Number(params.get('tone') || 0);
let context = null;
let toneStarted = null;
const tonePlaying = new Promise(resolve => { toneStarted = resolve; });
document.getElementById('play-tone').addEventListener('click', () => {
  if (tone <= 0 || context) return;
  report({kind: 'click'});
  context = new AudioContext();
  const oscillator = context.createOscillator();
  const gain = context.createGain();
  oscillator.frequency.value = tone;
  gain.gain.value = 0.5;
  oscillator.connect(gain).connect(context.destination);
  oscillator.start();
  context.resume().then(() => { report({kind: 'tone', state: context.state}); toneStarted(); },
                        error => report({kind: 'tone', state: 'failed: ' + error}));
});
const api = window.tallowbyDesktop && window.tallowbyDesktop.systemAudio;
report({kind: 'loaded', bridge: !!api, version: api ? api.version : null});
if (!api) return;
const action = params.get('action') || '';
if (action === 'sources') {
  const ask = () => api.listSources().then(list => report({kind: 'sources', list}));
  ask();
  setInterval(ask, 500);
  return;
}
if (action !== 'start') return;
const keep = 24000;
const left = new Int16Array(keep), right = new Int16Array(keep);
const counts = params.get('samples') === 'counts';
// samples=quiet: a capturing page that reports nothing more than an idle one.
const reportsNothing = params.get('samples') === 'quiet';
let frames = 0, blocks = 0, smallest = Infinity, silent = true;
api.onSamples(samples => {
  const n = samples.length / 2;
  if (reportsNothing) {
    frames += n;
    return;
  }
  blocks += 1;
  smallest = Math.min(smallest, n);
  const sound = samples.some(v => v !== 0);
  if (sound && silent) report({kind: 'sound', at: Date.now()});
  silent = !sound;
  if (!counts) {
    for (let i = 0; i < n; i++) {
      left[(frames + i) % keep] = samples[2 * i];
      right[(frames + i) % keep] = samples[2 * i + 1];
    }
  }
  frames += n;
});
api.onEnded(reason => report({kind: 'ended', reason}));
function ordered(ring) {
  const start = frames % keep;
  const out = new Int16Array(keep);
  out.set(ring.subarray(start));
  out.set(ring.subarray(0, start), keep - start);
  return out;
}
const source = params.get('source');
// With a tone of its own, the capture starts once the tone plays.
// With frames=1, once the capture runs, a frame of another host tries every channel it can find;
// the page reports what it found and how many frames arrived in the 3 s after.
function probeFrames() {
  window.addEventListener('message', (event) => {
    if (typeof event.data !== 'string' || !event.data.startsWith('intruder:')) return;
    const before = frames;
    setTimeout(() => report({kind: 'intruder', found: event.data.slice(9), frames: frames - before}), 3000);
  });
  const other = document.createElement('iframe');
  const host = location.hostname === 'localhost' ? '127.0.0.1' : 'localhost';
  other.src = 'http://' + host + ':' + location.port + '/system-audio/intruder';
  document.body.append(other);
}
// With burst=N, once the capture runs, the page starts N times in a row after `delay` ms (a page
// gone wrong); it reports when the last start settled.
const burst = Number(params.get('burst') || 0);
function startBurst() {
  let last = null;
  for (let i = 0; i < burst; i++) {
    last = api.start();
    last.catch(() => {});
  }
  last.then(() => report({kind: 'burst', outcome: 'started'}), error => report({kind: 'burst', outcome: error.message}));
}
(tone > 0 ? tonePlaying : Promise.resolve()).then(() => api.start(source ? {source} : undefined)).then(() => {
  report({kind: 'started'});
  if (burst > 0) setTimeout(startBurst, Number(params.get('delay') || 0));
  if (params.get('frames') === '1') probeFrames();
  if (reportsNothing) return;
  setInterval(() => {
    if (counts) {
      report({kind: 'samples', frames, blocks, smallest, at: Date.now()});
    } else if (frames >= keep) {
      report({kind: 'samples', frames, blocks, smallest, at: Date.now(), left: base64(ordered(left)), right: base64(ordered(right))});
    }
  }, 500);
}, error => report({kind: 'failed', message: error.message}));
})();"""

# A call: a loopback WebRTC call between two peer connections with the browser's camera and
# microphone (fake devices in tests), reported to /call/audio-report. Where the engine has no
# WebRTC it reports the constructor's error. With frames=1, a frame of another host and one of the
# page's own try the shell's computer-audio channel directly; the page reports whether samples
# reached it meanwhile, then starts a capture of its own. The other host's frame, delegated the
# camera and microphone, also reports whether it got them.
CALL_ROOM_SCRIPT = r"""(() => {
const params = new URLSearchParams(location.search);
const state = document.getElementById('call-state');
const engine = navigator.userAgent.includes('Chrome/') ? 'chromium' : 'webkit';
function report(entry) {
  fetch('/call/audio-report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                               body: JSON.stringify(Object.assign({engine}, entry))}).catch(() => {});
}
const desktop = window.tallowbyDesktop;
const api = desktop && desktop.systemAudio;
report({kind: 'room', bridge: !!api, version: api ? api.version : null,
        frozen: !!desktop && Object.isFrozen(desktop) && Object.isFrozen(api),
        channel: typeof window.tallowbySystemAudio});
let caller;
try {
  caller = new RTCPeerConnection();
} catch (error) {
  report({kind: 'unsupported', name: error.name, message: error.message});
  state.textContent = 'This browser cannot make calls.';
  return;
}
const callee = new RTCPeerConnection();
caller.onicecandidate = (event) => { if (event.candidate) callee.addIceCandidate(event.candidate); };
callee.onicecandidate = (event) => { if (event.candidate) caller.addIceCandidate(event.candidate); };
callee.onconnectionstatechange = () => {
  if (callee.connectionState !== 'connected') return;
  state.textContent = 'Connected.';
  setTimeout(async () => {
    let bytes = 0;
    (await callee.getStats()).forEach((entry) => { if (entry.type === 'inbound-rtp') bytes += entry.bytesReceived || 0; });
    report({kind: 'call-connected', bytes});
  }, 2000);
};
navigator.mediaDevices.getUserMedia({audio: true, video: true}).then(async (stream) => {
  stream.getTracks().forEach((track) => caller.addTrack(track, stream));
  const offer = await caller.createOffer();
  await caller.setLocalDescription(offer);
  await callee.setRemoteDescription(offer);
  const answer = await callee.createAnswer();
  await callee.setLocalDescription(answer);
  await caller.setRemoteDescription(answer);
}).catch((error) => report({kind: 'call-failed', message: String(error)}));
if (params.get('frames') === '1' && api) {
  let unasked = 0;
  const unsubscribe = api.onSamples(() => { unasked += 1; });
  const tried = new Set();
  window.addEventListener('message', (event) => {
    if (typeof event.data === 'string' && event.data.startsWith('media:')) {
      report({kind: 'frame-media', result: event.data.slice(6)});
      return;
    }
    if (typeof event.data !== 'string' || !event.data.startsWith('tried:')) return;
    tried.add(event.data);
    if (tried.size < 2) return;
    setTimeout(() => {
      unsubscribe();
      report({kind: 'frames-quiet', samples: unasked, frames: [...tried]});
      let own = 0;
      api.onSamples(() => { if (++own === 10) report({kind: 'own-samples', blocks: own}); });
      api.start().catch((error) => report({kind: 'failed', message: error.message}));
    }, 3000);
  });
  const other = document.createElement('iframe');
  other.allow = 'camera; microphone';
  other.src = 'http://localhost:' + location.port + '/call/room/frame';
  const own = document.createElement('iframe');
  own.srcdoc = "<script>const b = typeof tallowbySystemAudio === 'function'; if (b) tallowbySystemAudio('start');" +
               " parent.postMessage('tried:own:' + b, '*');</scr" + "ipt>";
  document.body.append(other, own);
}
})();"""


def render_page(title, body, signed_in=None, script=""):
    if signed_in is None:
        account = ""
    elif signed_in:
        account = '<a href="/logout" id="nav-logout">Sign out</a>'
    else:
        account = '<a href="/login" id="nav-login">Sign in</a> <a href="/signup" id="nav-signup">Sign up</a>'
    script_html = "<script>\n%s\n</script>" % script if script else ""
    return ("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n"
            "<nav><a class=\"brand\" href=\"/\">Tallowby</a><a href=\"/dashboard\">Dashboard</a>%s</nav>\n"
            "<main>\n%s\n</main>\n%s\n</body>\n</html>\n"
            % (esc(title), STYLE, account, body, script_html)).encode("utf-8")


def sign_in_form(action, button, heading, note, error=""):
    error_html = '<p class="pill off" id="form-error">%s</p>' % esc(error) if error else ""
    return """<h1>%s</h1>
%s
<form method="post" action="%s" id="sign-in-form">
  <label for="email">Email</label>
  <input type="email" name="email" id="email" autocomplete="email" required>
  <button type="submit" id="submit">%s</button>
</form>
<p class="muted">%s</p>""" % (esc(heading), error_html, esc(action), esc(button), note)


# ---------------------------------------------------------------------------------------------
# Request handling


def log(message):
    sys.stderr.write("fake-service: %s\n" % message)
    sys.stderr.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False  # idle keep-alive connections must not hold up the stop

    def __init__(self, address, handler, state, quiet):
        self.state = state
        self.quiet = quiet
        super().__init__(address, handler)

    def server_bind(self):
        # HTTPServer's own bind asks the resolver for the host's name, which can be slow here
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TallowbyFake/1.0"
    timeout = 120

    # -- plumbing -----------------------------------------------------------------------------

    @property
    def state(self):
        return self.server.state

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError, TimeoutError):
            pass

    def log_request(self, code="-", size="-"):
        if not self.server.quiet:
            status = code.value if isinstance(code, HTTPStatus) else code
            log("%s %s %s" % (self.command, urllib.parse.urlsplit(self.path).path, status))

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            log(fmt % args)

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def dispatch(self):
        split = urllib.parse.urlsplit(self.path)
        self.url_path = split.path or "/"
        self.query = split.query
        self.params = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        self.body = b""
        self.logged_body = None
        length = self.headers.get("Content-Length")
        if length:
            try:
                n = int(length)
            except ValueError:
                n = -1
            if n < 0 or n > MAX_BODY_BYTES:
                self.close_connection = True
                return self.respond_text(413, "request body too large")
            self.body = self.rfile.read(n)
        try:
            if self.url_path.startswith("/__test/"):
                if self.client_address[0] != HOST:
                    return self.respond_text(403, "control endpoints answer on loopback only")
                return self.route_control()
            self.route()
        except (BrokenPipeError, ConnectionResetError):
            raise
        except Exception as error:  # a fault in the fake must not look like a hang
            log("internal error on %s %s: %r" % (self.command, self.url_path, error))
            self.respond_text(500, "internal error in the fake service")

    def respond(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        if not self.url_path.startswith("/__test/"):
            self.record_request(status)  # before the answer leaves, so a test that reads the log next sees it
        self.send_response(status)
        if body or status not in (204, 304):
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def respond_json(self, status, document, headers=()):
        self.respond(status, json.dumps(document).encode("utf-8"), "application/json", headers)

    def respond_text(self, status, text):
        self.respond(status, (text + "\n").encode("utf-8"), "text/plain; charset=utf-8")

    def respond_page(self, status, title, body, script="", headers=()):
        signed_in = self.cookie_session_email() is not None
        self.respond(status, render_page(title, body, signed_in, script), headers=headers)

    def redirect(self, status, location, headers=()):
        self.respond(status, b"", headers=[("Location", location)] + list(headers))

    def not_found(self):
        self.respond_page(404, "Not found", "<h1>Not found</h1><p class=\"muted\">Nothing lives at %s.</p>"
                          % esc(self.url_path))

    def method_not_allowed(self, allowed):
        self.respond(405, b"method not allowed\n", "text/plain; charset=utf-8", [("Allow", allowed)])

    # -- session ------------------------------------------------------------------------------

    def cookie_value(self, name):
        for header in self.headers.get_all("Cookie") or []:
            for part in header.split(";"):
                key, sep, value = part.strip().partition("=")
                if sep and key == name:
                    return value.strip().strip('"')
        return None

    def cookie_session_email(self):
        return self.state.session_email(self.cookie_value(SESSION_COOKIE))

    def bearer_token(self):
        """(whether an Authorization header came, the bearer token or None)."""
        value = self.headers.get("Authorization")
        if value is None:
            return False, None
        m = re.fullmatch(r"Bearer ([^\s]+)", value.strip())
        return True, (m.group(1) if m else None)

    def call_session_email(self):
        """The signed-in email for a call: the Authorization header decides when it came, else
        the session cookie does."""
        came, token = self.bearer_token()
        if came:
            return self.state.session_email(token)
        return self.cookie_session_email()

    def record_request(self, status):
        came, token = self.bearer_token()
        cookie = self.cookie_value(SESSION_COOKIE)
        query = self.query
        if self.url_path == "/login/complete":
            query = "token=(redacted)" if query else ""
        self.state.record({
            "time": iso_z(utc_now()),
            "method": self.command,
            "path": self.url_path,
            "query": query,
            "authorization": came,
            "bearer": token is not None,
            "bearerValid": token is not None and self.state.session_email(token) is not None,
            "sessionCookie": cookie is not None,
            "sessionCookieValid": cookie is not None and self.state.session_email(cookie) is not None,
            "accept": self.headers.get("Accept"),
            "contentType": self.headers.get("Content-Type"),
            "userAgent": self.headers.get("User-Agent"),
            "body": self.logged_body,
            "status": status,
        })

    def session_cookie_header(self, value, max_age=SESSION_MAX_AGE):
        return ("Set-Cookie", "%s=%s; Path=/; Max-Age=%d; HttpOnly; SameSite=Lax"
                % (SESSION_COOKIE, value, max_age))

    def form(self):
        try:
            text = self.body.decode("utf-8")
        except UnicodeDecodeError:
            return {}
        return {k: v[-1] for k, v in urllib.parse.parse_qs(text, keep_blank_values=True).items()}

    def sign_in(self, email):
        value = self.state.new_session(email)
        self.redirect(303, "/dashboard", [self.session_cookie_header(value)])

    # -- the service --------------------------------------------------------------------------

    def route(self):
        p = self.url_path
        get = self.command in ("GET", "HEAD")
        if p.startswith("/trpc/"):
            return self.route_trpc(p[len("/trpc/"):])
        if p == "/desktop/latest.json":
            return self.update_feed() if get else self.method_not_allowed("GET, HEAD")
        if p.startswith("/desktop/files/"):
            return self.update_file(p[len("/desktop/files/"):]) if get else self.method_not_allowed("GET, HEAD")
        if p in ("/login", "/signup"):
            if self.command == "POST":
                return self.post_sign_in(p)
            return self.sign_in_page(p) if get else self.method_not_allowed("GET, HEAD, POST")
        if p == "/login/email":
            return self.post_email_link() if self.command == "POST" else self.method_not_allowed("POST")
        if p == "/call/audio-report":
            return self.audio_report() if self.command == "POST" else self.method_not_allowed("POST")
        if not get:
            return self.method_not_allowed("GET, HEAD")
        pages = {
            "/": self.landing,
            "/dashboard": self.dashboard,
            "/login/complete": self.complete_link,
            "/logout": self.logout,
            "/busy": self.busy,
            "/slow": self.slow,
            "/redirect-outside": lambda: self.redirect(302, "https://example.org/elsewhere"),
            "/moved-on": lambda: self.redirect(302, "/events/moved"),
            "/links": self.links_page,
            "/popup-opener": self.popup_opener,
            "/popup": self.popup,
            "/window-requests": self.window_requests,
            "/window-requests/frame": self.window_requests_frame,
            "/download": self.download_page,
            "/call/audio": self.audio_page,
            "/call/room": self.call_room,
            "/call/room/frame": self.call_room_frame,
            "/system-audio/intruder": self.system_audio_intruder,
            "/system-audio/probe": self.system_audio_probe,
            "/system-audio/probe/frame": self.system_audio_probe_frame,
            "/system-audio/report": lambda: self.respond(204),
            "/favicon.ico": lambda: self.respond(204),
        }
        if p in pages:
            return pages[p]()
        m = re.fullmatch(r"/download-file/([^/]+)", p)
        if m:
            return self.download_file(urllib.parse.unquote(m.group(1)))
        m = re.fullmatch(r"/events/([^/]+)(?:/(join))?", p)
        if m:
            return self.event_page(urllib.parse.unquote(m.group(1)), m.group(2))
        m = re.fullmatch(r"/artist/([^/]+)/live/replays", p)
        if m:
            return self.artist_replays(urllib.parse.unquote(m.group(1)))
        m = re.fullmatch(r"/replays/([^/]+)(?:/(settings))?", p)
        if m:
            return self.replay_page(urllib.parse.unquote(m.group(1)), m.group(2))
        self.not_found()

    def links_page(self):
        """Two links a test opens from the context menu: one of the service, one of another site."""
        self.respond_page(200, "Links", """<h1>Links</h1>
<p><a href="/dashboard" id="inside">The dashboard</a></p>
<p><a href="https://example.org/from-menu" id="outside">Another site</a></p>""")

    def landing(self):
        self.respond_page(200, "Tallowby", """<h1>Live shows, calls and replays for artists</h1>
<p class="muted">Run your events, go live with your fans, and send your robot work.</p>
<p><a href="/dashboard" id="to-dashboard">Go to your dashboard</a> ·
<a href="/login" id="to-login">Sign in</a> · <a href="/signup" id="to-signup">Create an account</a></p>""")

    def dashboard(self):
        with self.state.lock:
            redirect = self.state.dashboard_redirect
        if redirect:
            return self.redirect(302, redirect)
        email = self.cookie_session_email()
        if email is not None:
            state_html = ('<p><span class="pill" id="session-state" data-signed-in="true">Signed in</span> '
                          'as <span id="session-email">%s</span></p>' % esc(email))
        else:
            state_html = ('<p><span class="pill off" id="session-state" data-signed-in="false">Signed out</span> '
                          '<a href="/login">Sign in</a> to see your agenda.</p>')
        agenda = self.state.current_agenda()
        events = ""
        for event in agenda.get("upcoming") or []:
            if isinstance(event, dict) and isinstance(event.get("eventId"), str):
                events += '<li><a href="/events/%s">%s</a> <span class="muted">%s</span></li>' % (
                    esc(urllib.parse.quote(event["eventId"], safe="")), esc(event.get("title", "")),
                    esc(event.get("startsAt", "")))
        artists = agenda.get("artists") or []
        replays_link = ""
        if artists and isinstance(artists[0], dict) and isinstance(artists[0].get("id"), str):
            replays_link = ('<li><a href="/artist/%s/live/replays" id="replays-link">All replays</a></li>'
                            % esc(urllib.parse.quote(artists[0]["id"], safe="")))
        body = """<h1>Dashboard</h1>
%s
<h2>Your events</h2>
<ul id="events">%s</ul>
<h2>Around Tallowby</h2>
<ul>
  <li><a href="/events/evt-tomorrow" id="first-party-link">Album Preview Night</a></li>
  %s
  <li><a href="/call/room" id="call-link">The call room</a> (a call: on an engine without WebRTC the
    shell offers it in a call window)</li>
  <li><a href="/call/audio" id="audio-link">Share your computer's audio</a></li>
  <li><a href="/events/evt-soon" target="_blank" id="new-tab-link">Rehearsal with the band, in a new tab</a></li>
  <li><button type="button" id="open-popup">Open the chat pop-up</button></li>
  <li><a href="https://example.org/" id="outside-link">example.org (another site)</a></li>
  <li><a href="mailto:hello@example.org" id="mail-link">Write to hello@example.org</a></li>
</ul>
<h2>Test pages</h2>
<ul>
  <li><a href="/busy" id="busy-link">A busy page that asks before it is left</a></li>
  <li><a href="/slow?seconds=5" id="slow-link">A page that takes five seconds</a></li>
  <li><a href="/redirect-outside" id="redirect-outside-link">A link that redirects to another site</a></li>
  <li><a href="/popup-opener" id="popup-opener-link">A page that opens pop-ups</a></li>
  <li><a href="/" id="home-link">The landing page</a></li>
</ul>""" % (state_html, events or '<li class="muted">Nothing scheduled.</li>', replays_link)
        script = """document.getElementById('open-popup').addEventListener('click', () => {
  window.open('/popup', 'tallowby-popup', 'width=480,height=640');
});"""
        self.respond_page(200, "Dashboard", body, script)

    def sign_in_page(self, path, error="", status=200):
        if path == "/signup":
            body = sign_in_form("/signup", "Create account", "Create your Tallowby account",
                                'Already have one? <a href="/login">Sign in</a>.', error)
            return self.respond_page(status, "Sign up", body)
        body = sign_in_form("/login", "Sign in", "Sign in to Tallowby",
                            'New here? <a href="/signup">Create an account</a>.', error)
        body += """
<h2>Or get a link by email</h2>
<form method="post" action="/login/email" id="email-link-form">
  <label for="link-email">Email</label>
  <input type="email" name="email" id="link-email" autocomplete="email" required>
  <button type="submit" class="secondary" id="send-link">Email me a sign-in link</button>
</form>"""
        self.respond_page(status, "Sign in", body)

    def post_sign_in(self, path):
        email = self.form().get("email", "").strip()
        if not email:
            return self.sign_in_page(path, "Enter your email address.", 400)
        self.sign_in(email)

    def post_email_link(self):
        email = self.form().get("email", "").strip()
        if not email:
            return self.sign_in_page("/login", "Enter your email address.", 400)
        token = secrets.token_urlsafe(24)
        with self.state.lock:
            self.state.login_links.append({"email": email, "token": token, "used": False})
        self.respond_page(200, "Check your email", """<h1>Check your email</h1>
<p>We sent a sign-in link to <span id="link-email-sent">%s</span>. The link works once.</p>""" % esc(email))

    def complete_link(self):
        token = (self.params.get("token") or [""])[-1]
        email = None
        with self.state.lock:
            for link in self.state.login_links:
                if token and secrets.compare_digest(link["token"], token) and not link["used"]:
                    link["used"] = True
                    email = link["email"]
                    break
        if email is None:
            return self.respond_page(400, "Sign-in link expired", """<h1>This sign-in link has expired</h1>
<p>Links work once. <a href="/login">Get a new one</a>.</p>""")
        self.sign_in(email)

    def logout(self):
        value = self.cookie_value(SESSION_COOKIE)
        if value:
            self.state.end_session(value)
        self.redirect(303, "/", [self.session_cookie_header("", 0)])

    def busy(self):
        body = """<h1>Live stage</h1>
<p id="busy-state">Connected to the stage. Leaving this page disconnects you.</p>
<p><button type="button" id="finish">Disconnect</button></p>"""
        script = """function stay(event) { event.preventDefault(); event.returnValue = ""; }
window.addEventListener('beforeunload', stay);
document.getElementById('finish').addEventListener('click', () => {
  window.removeEventListener('beforeunload', stay);
  document.getElementById('busy-state').textContent = 'Disconnected. You can leave this page.';
});"""
        self.respond_page(200, "Busy", body, script)

    def slow(self):
        try:
            seconds = float((self.params.get("seconds") or ["5"])[-1])
        except ValueError:
            seconds = 5.0
        if seconds != seconds:  # NaN
            seconds = 0.0
        seconds = min(max(seconds, 0.0), MAX_SLOW_SECONDS)
        self.state.stop.wait(seconds)
        self.respond_page(200, "Slow page", "<h1>Slow page</h1><p id=\"slow-state\">Answered after %g seconds.</p>"
                          % seconds)

    def popup_opener(self):
        body = """<h1>Pop-ups</h1>
<p><button type="button" id="open-popup">Open a sized pop-up</button></p>
<p><button type="button" class="secondary" id="open-unsized">Open without a size</button></p>
<p><button type="button" class="secondary" id="open-outside-popup">Open another site in a sized pop-up</button></p>
<p id="popup-state" class="muted">No pop-up opened yet.</p>"""
        script = """function opened(w) {
  document.getElementById('popup-state').textContent = w ? 'Pop-up opened.' : 'The pop-up was refused.';
}
document.getElementById('open-popup').addEventListener('click', () =>
  opened(window.open('/popup', 'tallowby-popup', 'width=480,height=640')));
document.getElementById('open-unsized').addEventListener('click', () =>
  opened(window.open('/popup', 'tallowby-unsized')));
document.getElementById('open-outside-popup').addEventListener('click', () =>
  opened(window.open('https://example.org/popup', 'tallowby-outside', 'width=480,height=640')));"""
        self.respond_page(200, "Pop-up opener", body, script)

    def audio_page(self):
        """A call page that shares computer audio through the shell's page API. The query says
        what it does at load: action=sources (list the sources, twice a second), action=start (everything but the
        shell; with source=ID that application alone); with tone=HZ its button plays a tone of its own,
        and a capture starts only once that tone plays. It
        reports what it saw to /call/audio-report: the sources, the start's outcome, the end, each
        block with sound after a silent one (its arrival time), and twice a second the last half
        second of samples (base64 of 16-bit PCM, per channel; only the counts with
        samples=counts)."""
        body = """<h1>Share computer audio</h1>
<p><button type="button" id="play-tone">Play the tone</button></p>
<p id="audio-state" class="muted">Starting.</p>"""
        self.respond_page(200, "Call audio", body, AUDIO_PAGE_SCRIPT)

    def call_room(self):
        """A call page (CALL_ROOM_SCRIPT); it also shares computer audio as the audio page does
        when its query asks (action=start)."""
        body = """<h1>Call room</h1>
<p id="call-state" class="muted">Connecting.</p>
<p><button type="button" id="play-tone">Play the tone</button></p>
<p id="audio-state" class="muted"></p>"""
        self.respond_page(200, "Call room", body, CALL_ROOM_SCRIPT + "\n" + AUDIO_PAGE_SCRIPT)

    def call_room_frame(self):
        script = """const b = typeof window.tallowbySystemAudio === 'function';
if (b) window.tallowbySystemAudio('start');
parent.postMessage('tried:other:' + b, '*');
navigator.mediaDevices.getUserMedia({audio: true, video: true}).then((stream) => {
  stream.getTracks().forEach((track) => track.stop());
  parent.postMessage('media:granted', '*');
}, (error) => parent.postMessage('media:' + error.name, '*'));"""
        self.respond_page(200, "Another site", "<p>Another site's frame.</p>", script)

    def system_audio_intruder(self):
        """A frame of another site inside a call page: stops, lists and starts through whatever
        channel of the shell's it can reach, then tells its parent which it found."""
        script = """const found = [];
const requests = ['stop', 'sources', 'start-app:intruder', 'start'];
if (typeof window.tallowbySystemAudio === 'function') {
  found.push('function');
  requests.forEach((body) => window.tallowbySystemAudio(body));
}
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallowbySystemAudio;
if (handler) {
  found.push('handler');
  requests.forEach((body) => handler.postMessage(body));
}
try {
  parent.tallowbyDesktop.systemAudio.stop();
  found.push('parent');
} catch (error) {}
parent.postMessage('intruder:' + (found.join(',') || 'none'), '*');"""
        self.respond_page(200, "Another site", "<p>Another site's frame.</p>", script)

    def audio_report(self):
        try:
            entry = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return self.respond_json(400, {"error": "the body must be JSON"})
        with self.state.lock:
            self.state.audio_reports.append(entry)
        self.respond(204)

    def popup(self):
        body = """<h1>Chat</h1>
<p id="opener-state" class="muted"></p>
<p><button type="button" id="close">Close</button></p>"""
        script = """document.getElementById('opener-state').textContent =
  window.opener ? 'Opened by another page.' : 'Opened on its own.';
document.getElementById('close').addEventListener('click', () => window.close());"""
        self.respond_page(200, "Pop-up", body, script)

    def window_requests(self):
        frame = "http://localhost:%d/window-requests/frame" % self.server.server_port
        body = """<h1>Window requests</h1>
<p><button type="button" id="open-outside">Open another site</button></p>
<p id="requests-state" class="muted">This page and the frame below try to open windows on their own.</p>
<iframe id="other-site" src="%s" width="480" height="80" style="border: 0"></iframe>""" % esc(frame)
        script = """const tried = {page: false, frame: false};
function settle() { if (tried.page && tried.frame) document.title = 'Window requests tried'; }
window.addEventListener('message', (event) => {
  if (event.data === 'frame-tried') { tried.frame = true; settle(); }
});
window.open('https://example.org/opened-on-load', '_blank');
location.href = 'mailto:on-load@example.org';
tried.page = true;
settle();
document.getElementById('open-outside').addEventListener('click', () =>
  window.open('https://example.org/opened-on-click', '_blank'), {once: true});"""
        self.respond_page(200, "Window requests", body, script)

    def window_requests_frame(self):
        script = """window.open('https://example.org/opened-by-frame', '_blank');
location.href = 'mailto:frame@example.org';
parent.postMessage('frame-tried', '*');"""
        self.respond_page(200, "Another site", "<p>Another site's frame.</p>", script)

    # -- computer audio: what a page finds of window.tallowbyDesktop.systemAudio, reported to
    # /system-audio/report?where=…&event=…&detail=…, which the tests read in the request log.

    def system_audio_probe(self):
        """?where= names the reports ("tab" by default); ?repeat=1 asks for the sources twice a
        second; ?start=all captures everything but the shell, ?start=ID one application alone,
        once the page has loaded. The pop-up it opens asks repeatedly."""
        body = """<h1>Computer audio</h1>
<p><button type="button" id="open-popup">Open the probe in a pop-up</button></p>
<p id="audio-state" class="muted">Probing.</p>
<iframe id="probe-frame" src="/system-audio/probe/frame" width="480" height="60" style="border: 0"></iframe>"""
        script = """const params = new URLSearchParams(location.search);
const where = params.get('where') || 'tab';
function report(event, detail) {
  document.getElementById('audio-state').textContent = event + ': ' + detail;
  return fetch('/system-audio/report?' + new URLSearchParams({where, event, detail}), {cache: 'no-store'});
}
const desktop = window.tallowbyDesktop;
const audio = desktop && desktop.systemAudio;
if (audio) {
  const held = Object.getOwnPropertyDescriptor(window, 'tallowbyDesktop');
  report('object', JSON.stringify({version: audio.version, sampleRate: audio.sampleRate, channels: audio.channels,
    frozen: Object.isFrozen(desktop) && Object.isFrozen(audio), writable: held.writable,
    enumerable: held.enumerable, configurable: held.configurable}));
  const ask = () => audio.listSources().then((list) => report('sources', JSON.stringify(list)));
  ask();
  if (params.get('repeat')) setInterval(ask, 500);
  const start = params.get('start');
  if (start) {
    let blocks = 0;
    let frames = 0;
    audio.onSamples((samples) => {
      blocks += 1;
      frames += samples.length / 2;
      if (blocks === 1 || blocks % 25 === 0) report('samples', JSON.stringify({blocks, frames, first: samples.length / 2}));
    });
    audio.onEnded((reason) => report('ended', reason));
    audio.start(start === 'all' ? {} : {source: start}).then(() => report('started', ''),
                                                            (error) => report('failed', error.message));
  }
} else {
  report('object', 'none');
}
document.getElementById('open-popup').addEventListener('click', () =>
  window.open('/system-audio/probe?where=popup&repeat=1', 'tallowby-audio-probe', 'width=480,height=640'));
document.title = 'Computer audio probe';"""
        self.respond_page(200, "Computer audio probe", body, script)

    def system_audio_probe_frame(self):
        script = """fetch('/system-audio/report?' + new URLSearchParams({where: 'frame', event: 'object',
  detail: window.tallowbyDesktop === undefined ? 'none' : 'present'}), {cache: 'no-store'});"""
        self.respond_page(200, "Computer audio probe frame", "<p>A frame of the probe.</p>", script)

    def download_page(self):
        name = (self.params.get("name") or ["report.bin"])[-1]
        size = (self.params.get("size") or ["1000"])[-1]
        href = "/download-file/%s?size=%s" % (urllib.parse.quote(name, safe=""), urllib.parse.quote(size, safe=""))
        body = """<h1>Download</h1>
<p><button type="button" id="again">Download again</button></p>"""
        script = """const file = %s;
document.getElementById('again').addEventListener('click', () => { location.href = file; });
location.href = file;""" % json.dumps(href)
        self.respond_page(200, "Download", body, script)

    def download_file(self, name):
        try:
            size = min(max(int((self.params.get("size") or ["1000"])[-1]), 0), MAX_DOWNLOAD_BYTES)
        except ValueError:
            size = 1000
        disposition = "attachment; filename*=UTF-8''%s" % urllib.parse.quote(name, safe="")
        self.respond(200, download_bytes(size), "application/octet-stream", [("Content-Disposition", disposition)])

    def event_page(self, event_id, sub):
        agenda = self.state.current_agenda()
        name = None
        artist = ""
        for event in agenda.get("upcoming") or []:
            if isinstance(event, dict) and event.get("eventId") == event_id:
                name, artist = event.get("title"), event.get("artistName", "")
                break
        if name is None:
            for live in agenda.get("liveNow") or []:
                if isinstance(live, dict) and live.get("eventId") == event_id:
                    name, artist = live.get("eventName"), live.get("artistName", "")
                    break
        if not isinstance(name, str):
            return self.not_found()
        if sub == "join":
            return self.respond_page(200, "%s · Call" % name, "<h1>%s</h1><p>Joining the call…</p>" % esc(name))
        self.respond_page(200, name, """<h1 id="event-name">%s</h1><p class="muted">%s</p>
<p><a href="/events/%s/join" id="join-link">Join the call</a></p>""" % (
            esc(name), esc(artist), esc(urllib.parse.quote(event_id, safe=""))))

    def artist_replays(self, artist_id):
        agenda = self.state.current_agenda()
        for artist in agenda.get("artists") or []:
            if isinstance(artist, dict) and artist.get("id") == artist_id and isinstance(artist.get("name"), str):
                return self.respond_page(200, "Replays · %s" % artist["name"],
                                         "<h1>Replays</h1><p>All replays of %s.</p>" % esc(artist["name"]))
        self.not_found()

    def replay_page(self, replay_id, sub):
        agenda = self.state.current_agenda()
        wanted = "/replays/%s%s" % (replay_id, "/settings" if sub else "")
        for replay in agenda.get("todaysReplays") or []:
            if not isinstance(replay, dict):
                continue
            urls = [u for u in (replay.get("watchUrl"), replay.get("settingsUrl")) if isinstance(u, str)]
            if any(urllib.parse.urlsplit(u).path == wanted for u in urls):
                title = replay.get("title", "Replay")
                if sub:
                    return self.respond_page(200, "Replay settings · %s" % title,
                                             "<h1>Settings</h1><p>%s</p>" % esc(title))
                return self.respond_page(200, "Replay · %s" % title, "<h1>%s</h1><p>Playing.</p>" % esc(title))
        self.not_found()

    # -- tRPC calls ---------------------------------------------------------------------------

    def route_trpc(self, procedure):
        if procedure == AGENDA_PROCEDURE:
            return self.agenda_call()
        if procedure == PAIRING_PROCEDURE:
            return self.pairing_call()
        self.respond_json(404, trpc_error(404, 'No "query"-procedure on path "%s"' % procedure, procedure))

    def serve_behaviour(self, behaviour, procedure, success):
        """Answers with a control object's status, delay and body; success() gives the
        document of a 2xx answer that names no body of its own."""
        delay = min(float(behaviour.get("delay", 0)), MAX_DELAY_SECONDS)
        if delay > 0:
            self.state.stop.wait(delay)
        status = behaviour.get("status", 200)
        if "raw" in behaviour:
            return self.respond(status, behaviour["raw"].encode("utf-8"), "application/json")
        if "body" in behaviour:
            return self.respond_json(status, behaviour["body"])
        if 200 <= status < 300:
            return self.respond_json(status, success())
        message = behaviour.get("message") or default_error_message(status)
        self.respond_json(status, trpc_error(status, message, procedure))

    def agenda_call(self):
        if self.command not in ("GET", "HEAD"):
            return self.respond_json(405, trpc_error(405, "Unsupported POST-request to query procedure at path \"%s\""
                                                     % AGENDA_PROCEDURE, AGENDA_PROCEDURE),
                                     [("Allow", "GET")])
        if self.call_session_email() is None:
            return self.respond_json(401, trpc_error(401, "Sign in to see your agenda", AGENDA_PROCEDURE),
                                     [("WWW-Authenticate", "Bearer")])
        day, problem = self.agenda_input()
        if problem:
            return self.respond_json(400, trpc_error(400, problem, AGENDA_PROCEDURE))
        with self.state.lock:
            behaviour = dict(self.state.agenda_behaviour or {})

        def success():
            agenda = self.state.agenda_for_day(*day)
            data = {"json": agenda} if behaviour.get("wrap", True) else agenda
            return {"result": {"data": data}}

        self.serve_behaviour(behaviour, AGENDA_PROCEDURE, success)

    def agenda_input(self):
        """((dayStart, dayEnd, horizonDays), None) for a well-formed input parameter, else (None, problem)."""
        values = self.params.get("input")
        if not values:
            return None, "Missing input"
        try:
            document = json.loads(values[-1])
        except ValueError:
            return None, "Input is not JSON"
        args = document.get("json") if isinstance(document, dict) else None
        if not isinstance(args, dict):
            return None, "Input must be an object with a member json"
        start, end = parse_rfc3339(args.get("dayStart")), parse_rfc3339(args.get("dayEnd"))
        if start is None or end is None:
            return None, "dayStart and dayEnd must be date-times with an offset"
        if end <= start:
            return None, "dayEnd must come after dayStart"
        horizon = args.get("horizonDays")
        if not isinstance(horizon, int) or isinstance(horizon, bool) or not 1 <= horizon <= 31:
            return None, "horizonDays must be a whole number from 1 to 31"
        return (start, end, horizon), None

    def pairing_call(self):
        if self.command != "POST":
            return self.respond_json(405, trpc_error(405, "Unsupported GET-request to mutation procedure at path \"%s\""
                                                     % PAIRING_PROCEDURE, PAIRING_PROCEDURE),
                                     [("Allow", "POST")])
        try:
            document = json.loads(self.body.decode("utf-8")) if self.body else None
        except (UnicodeDecodeError, ValueError):
            document = None
        self.logged_body = document
        if self.call_session_email() is None:
            return self.respond_json(401, trpc_error(401, "Sign in to connect a computer", PAIRING_PROCEDURE),
                                     [("WWW-Authenticate", "Bearer")])
        args = document.get("json") if isinstance(document, dict) else None
        if not isinstance(args, dict):
            return self.respond_json(400, trpc_error(400, "Input must be an object with a member json",
                                                     PAIRING_PROCEDURE))
        access, waiver = args.get("access"), args.get("acceptedWaiverVersion")
        if access not in ACCESS_LEVELS:
            return self.respond_json(400, trpc_error(400, "Unknown access level", PAIRING_PROCEDURE))
        if waiver is not None and not isinstance(waiver, str):
            return self.respond_json(400, trpc_error(400, "acceptedWaiverVersion must be a string or null",
                                                     PAIRING_PROCEDURE))
        if access != "off" and not waiver:
            return self.respond_json(400, trpc_error(400, "Accept the waiver for this access level first",
                                                     PAIRING_PROCEDURE))
        with self.state.lock:
            behaviour = dict(self.state.pairing_behaviour or {})

        def success():
            code = behaviour.get("code") or "%s-%s" % (
                "".join(secrets.choice(PAIRING_ALPHABET) for _ in range(4)),
                "".join(secrets.choice(PAIRING_ALPHABET) for _ in range(4)))
            now = utc_now()
            with self.state.lock:
                self.state.pairings.append({"code": code, "access": access, "acceptedWaiverVersion": waiver,
                                            "time": iso_z(now)})
            return {"result": {"data": {"json": {"code": code,
                                                 "expiresAt": iso_z(now + dt.timedelta(minutes=10))}}}}

        self.serve_behaviour(behaviour, PAIRING_PROCEDURE, success)

    # -- update feed --------------------------------------------------------------------------

    def update_dir(self):
        return self.state.update_dir

    def signature_for(self, name):
        """The signature text of a release file: the base64 of its minisign .sig file (kept as it
        is when the file already holds base64 text); empty when there is none."""
        directory = self.update_dir()
        if not directory:
            return ""
        try:
            with open(os.path.join(directory, name + ".sig"), "rb") as f:
                data = f.read()
        except OSError:
            return ""
        if data.lstrip().startswith(b"untrusted comment:"):
            return base64.b64encode(data).decode("ascii")
        return data.decode("ascii", "replace").strip()

    def update_manifest(self, behaviour):
        version = behaviour.get("version", self.state.update_version)
        artifact = behaviour.get("artifact")
        platforms = {}
        for platform in UPDATE_PLATFORMS:
            name = artifact or "tallowby-%s-%s.tar.gz" % (version, platform)
            platforms[platform] = {"signature": self.signature_for(name),
                                   "url": "%s/desktop/files/%s" % (self.state.base_url, urllib.parse.quote(name))}
        if isinstance(behaviour.get("platforms"), dict):
            platforms = behaviour["platforms"]
        return {
            "version": version,
            "notes": behaviour.get("notes", self.state.update_notes),
            "pub_date": behaviour.get("pub_date", iso_z(self.state.started)),
            "platforms": platforms,
        }

    def update_feed(self):
        with self.state.lock:
            behaviour = dict(self.state.update_behaviour or {})
        delay = min(float(behaviour.get("delay", 0)), MAX_DELAY_SECONDS)
        if delay > 0:
            self.state.stop.wait(delay)
        status = behaviour.get("status", 200)
        if "raw" in behaviour:
            return self.respond(status, behaviour["raw"].encode("utf-8"), "application/json")
        if "body" in behaviour:
            return self.respond_json(status, behaviour["body"])
        if not 200 <= status < 300:
            return self.respond_text(status, default_error_message(status))
        self.respond_json(status, self.update_manifest(behaviour))

    def update_file(self, quoted_name):
        name = urllib.parse.unquote(quoted_name)
        directory = self.update_dir()
        if not directory or not name or "/" in name or name in (".", "..") or "\0" in name:
            return self.not_found()
        try:
            with open(os.path.join(directory, name), "rb") as f:
                data = f.read()
        except OSError:
            return self.not_found()
        with self.state.lock:
            stall_after = (self.state.update_behaviour or {}).get("stall_after")
        if stall_after is None or self.command == "HEAD":
            return self.respond(200, data, "application/octet-stream")
        # The whole length is announced, a part is sent, and then nothing until the service stops:
        # a download that stalls.
        self.record_request(200)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        try:
            self.wfile.write(data[:stall_after])
            self.wfile.flush()
        except OSError:
            pass
        self.state.stop.wait(MAX_DELAY_SECONDS)
        self.close_connection = True

    # -- control endpoints --------------------------------------------------------------------

    def control_json(self):
        try:
            return json.loads(self.body.decode("utf-8")) if self.body.strip() else {}
        except (UnicodeDecodeError, ValueError):
            return None

    def route_control(self):
        p, method, state = self.url_path, self.command, self.state
        if p == "/__test/agenda":
            if method == "DELETE":
                with state.lock:
                    state.agenda_behaviour = None
                    state.anchor = utc_now().replace(microsecond=0)
                return self.respond_json(200, {"ok": True})
            if method != "POST":
                return self.method_not_allowed("POST, DELETE")
            body = self.control_json()
            if not isinstance(body, dict):
                return self.respond_json(400, {"error": "the body must be a JSON object"})
            if not {"status", "raw", "body", "delay", "agenda", "wrap", "message"} & set(body):
                body = {"agenda": body}
            problem = check_behaviour(body, ("agenda", "wrap"))
            if problem:
                return self.respond_json(400, {"error": problem})
            with state.lock:
                state.agenda_behaviour = body
            return self.respond_json(200, {"ok": True})
        if p == "/__test/dashboard-redirect":
            if method == "DELETE":
                with state.lock:
                    state.dashboard_redirect = None
                return self.respond_json(200, {"ok": True})
            body = self.control_json()
            if method != "POST":
                return self.method_not_allowed("POST, DELETE")
            if not isinstance(body, dict) or not isinstance(body.get("location"), str):
                return self.respond_json(400, {"error": "the body must be {\"location\": \"...\"}"})
            with state.lock:
                state.dashboard_redirect = body["location"]
            return self.respond_json(200, {"ok": True})
        if p == "/__test/pairing":
            if method == "DELETE":
                with state.lock:
                    state.pairing_behaviour = None
                return self.respond_json(200, {"ok": True})
            if method != "POST":
                return self.method_not_allowed("POST, DELETE")
            body = self.control_json()
            if not isinstance(body, dict):
                return self.respond_json(400, {"error": "the body must be a JSON object"})
            problem = check_behaviour(body, ("code",))
            if problem is None and "code" in body and not isinstance(body["code"], str):
                problem = "code must be a string"
            if problem:
                return self.respond_json(400, {"error": problem})
            with state.lock:
                state.pairing_behaviour = body
            return self.respond_json(200, {"ok": True})
        if p == "/__test/pairings" and method == "GET":
            with state.lock:
                return self.respond_json(200, {"pairings": list(state.pairings)})
        if p == "/__test/update":
            if method == "DELETE":
                with state.lock:
                    state.update_behaviour = None
                return self.respond_json(200, {"ok": True})
            if method != "POST":
                return self.method_not_allowed("POST, DELETE")
            body = self.control_json()
            if not isinstance(body, dict):
                return self.respond_json(400, {"error": "the body must be a JSON object"})
            problem = check_behaviour(body, ("version", "notes", "pub_date", "platforms", "artifact", "stall_after"))
            stall_after = body.get("stall_after")
            if problem is None and stall_after is not None and (
                    not isinstance(stall_after, int) or isinstance(stall_after, bool) or stall_after < 0):
                problem = "stall_after must be a number of bytes, at least 0"
            if problem:
                return self.respond_json(400, {"error": problem})
            with state.lock:
                state.update_behaviour = body
            return self.respond_json(200, {"ok": True})
        if p == "/__test/sessions":
            if method == "POST":
                body = self.control_json()
                email = body.get("email") if isinstance(body, dict) else None
                value = state.new_session(email if isinstance(email, str) and email else "test@example.org")
                return self.respond_json(200, {"session": value})
            if method == "DELETE":
                return self.respond_json(200, {"ended": state.end_all_sessions()})
            return self.method_not_allowed("POST, DELETE")
        if p == "/__test/mailbox" and method == "GET":
            with state.lock:
                links = [{"email": link["email"], "used": link["used"],
                          "url": "%s/login/complete?token=%s" % (state.base_url, link["token"])}
                         for link in state.login_links]
            return self.respond_json(200, {"links": links})
        if p == "/__test/requests":
            if method == "DELETE":
                with state.lock:
                    state.requests.clear()
                return self.respond_json(200, {"ok": True})
            if method != "GET":
                return self.method_not_allowed("GET, DELETE")
            prefix = (self.params.get("path") or [""])[-1]
            with state.lock:
                entries = [e for e in state.requests if e["path"].startswith(prefix)]
            return self.respond_json(200, {"requests": entries})
        if p == "/__test/audio-reports":
            if method == "DELETE":
                with state.lock:
                    state.audio_reports.clear()
                return self.respond_json(200, {"ok": True})
            if method != "GET":
                return self.method_not_allowed("GET, DELETE")
            with state.lock:
                return self.respond_json(200, {"reports": list(state.audio_reports)})
        if p == "/__test/reset" and method == "POST":
            state.reset()
            return self.respond_json(200, {"ok": True})
        self.respond_json(404, {"error": "no such control endpoint"})


# ---------------------------------------------------------------------------------------------
# Start and stop


def write_port_file(path, port):
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="A fake Tallowby web service on loopback.")
    parser.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--port-file", help="write the chosen port to this file")
    parser.add_argument("--state-dir", help="keep the sign-in sessions in this directory across restarts")
    parser.add_argument("--update-version", default="0.3.5", help="newest version in the update feed")
    parser.add_argument("--update-notes", default="Bug fixes and improvements.", help="notes of that version")
    parser.add_argument("--update-dir", help="directory of release files served under /desktop/files/ "
                                             "(default: DIR/updates of --state-dir)")
    parser.add_argument("--soon-minutes", type=float, default=4.0,
                        help="minutes from the start (or the last reset) to the first event of the agenda")
    parser.add_argument("--quiet", action="store_true", help="no line per request on stderr")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be from 0 to 65535")

    update_dir = args.update_dir or (os.path.join(args.state_dir, "updates") if args.state_dir else None)
    state = State(args.state_dir, args.update_version, args.update_notes, update_dir, args.soon_minutes)
    server = Server((HOST, args.port), Handler, state, args.quiet)
    port = server.server_address[1]
    state.base_url = "http://%s:%d" % (HOST, port)

    def stop(signum, frame):
        state.stop.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                              name="fake-service", daemon=True)
    thread.start()
    if args.port_file:
        write_port_file(args.port_file, port)
    print("listening on %s" % state.base_url, flush=True)

    while not state.stop.wait(0.5):
        pass
    server.shutdown()
    server.server_close()
    thread.join(timeout=5)
    log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
