"""Starts the fake Tallowby service in a child process and talks to its control endpoints.

    with FakeService(state_dir=tmp_path) as service:
        token = service.new_session()
        service.set_agenda({"status": 500})
        ...

Python standard library only; usable from any test tier.
"""

import json
import os
import signal
import subprocess
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "tallowby_fake.py")
PYTHON = "/usr/bin/python3"


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


_OPENER = urllib.request.build_opener(_NoRedirect)


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")


def request(method, url, body=None, headers=None, timeout=10):
    """One HTTP exchange without following redirects; error statuses are answers, not raises."""
    data = body
    hdrs = dict(headers or {})
    if body is not None and not isinstance(body, (bytes, bytearray)):
        data = json.dumps(body).encode("utf-8")
        hdrs.setdefault("Content-Type", "application/json")
    req = urllib.request.Request(url, data=data, headers=hdrs, method=method)
    try:
        with _OPENER.open(req, timeout=timeout) as answer:
            return Response(answer.status, answer.headers, answer.read())
    except urllib.error.HTTPError as answer:
        return Response(answer.code, answer.headers, answer.read())


class FakeService:
    def __init__(self, state_dir=None, extra_args=(), quiet=True):
        self.state_dir = str(state_dir) if state_dir is not None else None
        self.extra_args = list(extra_args)
        self.quiet = quiet
        self.process = None
        self.base_url = None
        self.port = None

    def start(self):
        args = [PYTHON, SCRIPT, "--port", "0"] + (["--quiet"] if self.quiet else [])
        if self.state_dir:
            args += ["--state-dir", self.state_dir]
        args += self.extra_args
        # stderr is inherited: the service's log lines land wherever this process's go
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        prefix = "listening on "
        if not line.startswith(prefix):
            self.process.kill()
            self.process.wait()
            raise RuntimeError("the fake service did not start: %r" % line)
        self.base_url = line[len(prefix):]
        self.port = int(self.base_url.rsplit(":", 1)[1])
        return self

    def stop(self, timeout=10):
        """Stops the service with SIGTERM; returns its exit code."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self.process.stdout.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.stop()
            if self.process.poll() is None:
                self.process.kill()

    def url(self, path):
        return self.base_url + path

    def call(self, method, path, body=None, headers=None, timeout=10):
        return request(method, self.url(path), body, headers, timeout)

    # Control endpoints.

    def new_session(self, email="test@example.org"):
        return self.call("POST", "/__test/sessions", {"email": email}).json()["session"]

    def end_sessions(self):
        return self.call("DELETE", "/__test/sessions").json()["ended"]

    def set_agenda(self, agenda_or_behaviour):
        answer = self.call("POST", "/__test/agenda", agenda_or_behaviour)
        assert answer.status == 200, answer.text
        return answer

    def reset_agenda(self):
        return self.call("DELETE", "/__test/agenda")

    def set_pairing(self, behaviour):
        return self.call("POST", "/__test/pairing", behaviour)

    def set_update(self, behaviour):
        return self.call("POST", "/__test/update", behaviour)

    def requests(self, path_prefix=""):
        query = "?path=" + urllib.request.quote(path_prefix, safe="") if path_prefix else ""
        return self.call("GET", "/__test/requests" + query).json()["requests"]

    def mailbox(self):
        return self.call("GET", "/__test/mailbox").json()["links"]

    def audio_reports(self):
        return self.call("GET", "/__test/audio-reports").json()["reports"]

    def reset(self):
        return self.call("POST", "/__test/reset")
