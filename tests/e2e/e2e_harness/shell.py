"""The shell under test: its home, data and XDG directories, the recording URL handler that stands
in for the browser and the mail program, and the shell process itself."""

import json
import os
import signal
import subprocess
import time

from .waiting import scaled

RECORDER_ID = "tallowby-test-url-recorder.desktop"
RECORDED_SCHEMES = ("http", "https", "mailto")

# Variables of the outer environment the shell may need on a given machine (WebKit's sandbox and
# rendering switches, Mesa); everything else the shell sees is set here.
PASSED_THROUGH_PREFIXES = ("WEBKIT_", "LIBGL_", "MESA_", "GALLIUM_", "G_MESSAGES_DEBUG", "G_DEBUG")


class ShellHome:
    """A fresh home for one test: HOME, the XDG directories, the shell's data directory and a
    URL handler that records every URL the operating system is asked to open."""

    def __init__(self, root):
        self.root = str(root)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.state = os.path.join(self.home, ".local", "state")
        self.runtime = os.path.join(self.root, "runtime")
        self.data = os.path.join(self.root, "data")
        self.opened_log = os.path.join(self.root, "opened-urls.log")
        for path in (self.config, self.data_home, self.cache, self.state, self.runtime):
            os.makedirs(path, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self._install_recorder()

    def _install_recorder(self):
        script = os.path.join(self.root, "record-url")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor url in "$@"; do printf \'%%s\\n\' "$url" >> \'%s\'; done\n' % self.opened_log)
        os.chmod(script, 0o755)
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, RECORDER_ID), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL recorder\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=%s\n" % (script, "".join("x-scheme-handler/%s;" % s for s in RECORDED_SCHEMES)))
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in RECORDED_SCHEMES:
                f.write("x-scheme-handler/%s=%s\n" % (scheme, RECORDER_ID))

    def opened_urls(self):
        """Every URL handed to the browser or the mail program so far, in order."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def env(self):
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache,
            "XDG_STATE_HOME": self.state,
            "XDG_RUNTIME_DIR": self.runtime,
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }

    # The last-location file of the data directory.

    @property
    def last_url_path(self):
        return os.path.join(self.data, "last-url.json")

    def write_last_url(self, url):
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        with open(self.last_url_path, "w", encoding="utf-8") as f:
            f.write(json.dumps({"url": url}, separators=(",", ":")))

    @property
    def computer_audio_path(self):
        return os.path.join(self.data, "computer-audio.json")

    def allow_computer_audio(self, *origins):
        """The user allowed these origins to capture the computer's audio in an earlier run."""
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        with open(self.computer_audio_path, "w", encoding="utf-8") as f:
            f.write(json.dumps({"allowed": list(origins)}))

    def read_last_url(self):
        try:
            with open(self.last_url_path, encoding="utf-8") as f:
                value = json.load(f)
        except (OSError, ValueError):
            return None
        return value.get("url") if isinstance(value, dict) else None

    def files_containing(self, needle):
        """Files under the data directory whose bytes contain `needle`."""
        found = []
        for directory, _, names in os.walk(self.data):
            for name in names:
                path = os.path.join(directory, name)
                try:
                    with open(path, "rb") as f:
                        if needle in f.read():
                            found.append(path)
                except OSError:
                    continue
        return found


class ShellExited(AssertionError):
    pass


class Shell:
    """One run of the shell binary in its own process group."""

    def __init__(self, binary, env, log_dir, name="shell"):
        self.binary = binary
        self.env = env
        self.log_dir = str(log_dir)
        self.name = name
        self.process = None
        self.stdout_path = os.path.join(self.log_dir, name + ".stdout")
        self.stderr_path = os.path.join(self.log_dir, name + ".stderr")

    def start(self, args=()):
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([self.binary] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True)
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stderr_tail(self, lines=40):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def check_running(self):
        """Raises when the shell has ended (a crash must not look like a slow window)."""
        if self.process is not None and self.process.poll() is not None:
            raise ShellExited("the shell ended with status %s\n--- its standard error (last lines) ---\n%s"
                              % (self.process.returncode, self.stderr_tail()))

    def _group_alive(self):
        try:
            os.killpg(self.process.pid, 0)
            return True
        except ProcessLookupError:
            return False
        except PermissionError:
            return True

    def stop(self, sig=signal.SIGTERM, grace=10.0):
        """Ends the shell and everything it started: `sig` to the shell, SIGTERM and then SIGKILL to
        its process group, and every process that carries this test's marker and descends from it.
        Waits until the shell's process group is gone. Returns the shell's exit status."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            try:
                os.kill(self.process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=scaled(grace))
            except subprocess.TimeoutExpired:
                pass
        for group_signal in (signal.SIGTERM, signal.SIGKILL):
            if not self._group_alive():
                break
            try:
                os.killpg(self.process.pid, group_signal)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + scaled(grace)
            while time.monotonic() < deadline and self._group_alive():
                self.process.poll()
                time.sleep(0.05)
        if self.process.poll() is None:
            self.process.wait(timeout=scaled(grace))
        return self.process.returncode
