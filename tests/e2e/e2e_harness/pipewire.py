"""A headless PipeWire session (pipewire, WirePlumber, pipewire-pulse) with one null sink, in a
private runtime directory, and tone players made with sox. Needs a session bus (WirePlumber exits
without one).

As a program: `pipewire.py -- COMMAND...` runs COMMAND inside a fresh session, with its environment
pointing at it and TALLOWBY_PIPEWIRE_PID naming the daemon, and exits with COMMAND's status."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DAEMONS = ("pipewire", "wireplumber", "pipewire-pulse", "pw-metadata", "pw-cat", "pacat", "sox")
SINK = "test-null-sink"

NULL_SINK_CONF = """context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "%s"
      media.class = "Audio/Sink"
      audio.position = "FL,FR"
      audio.rate = 48000
      object.linger = true
    }
  }
]
""" % SINK


def missing_tools():
    return [tool for tool in DAEMONS if shutil.which(tool) is None]


class HeadlessPipeWire:
    """The daemons, with `base` for their log; their runtime and configuration directories are
    those of `env` when it names them (the session of an end-to-end test), else under `base`."""

    def __init__(self, base, env=None):
        self.base = str(base)
        os.makedirs(self.base, exist_ok=True)
        self.processes = []
        self.daemon = None
        self.env = dict(os.environ if env is None else env)
        if env is None or "XDG_RUNTIME_DIR" not in env:
            self.env.update({
                "XDG_RUNTIME_DIR": os.path.join(self.base, "run"),
                "XDG_CONFIG_HOME": os.path.join(self.base, "config"),
                "XDG_STATE_HOME": os.path.join(self.base, "state"),
                "XDG_DATA_HOME": os.path.join(self.base, "data"),
            })
        run = self.env["XDG_RUNTIME_DIR"]
        config = self.env["XDG_CONFIG_HOME"]
        os.makedirs(run, mode=0o700, exist_ok=True)
        os.chmod(run, 0o700)
        os.makedirs(os.path.join(config, "pipewire", "pipewire.conf.d"), exist_ok=True)
        with open(os.path.join(config, "pipewire", "pipewire.conf.d", "50-null-sink.conf"), "w") as f:
            f.write(NULL_SINK_CONF)
        for key in ("PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER", "PULSE_RUNTIME_PATH"):
            self.env.pop(key, None)
        self.log = open(os.path.join(self.base, "daemons.log"), "ab")

    def _spawn(self, *argv):
        process = subprocess.Popen(argv, env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def start(self, timeout=10.0):
        self.daemon = self._spawn("pipewire")
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")
        deadline = time.monotonic() + timeout
        while not os.path.exists(socket):
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("pipewire did not start; see %s/daemons.log" % self.base)
            time.sleep(0.01)
        self._spawn("wireplumber")
        self._spawn("pipewire-pulse")
        pulse = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
        while True:
            answer = subprocess.run(["pw-metadata", "0", "default.audio.sink"], env=self.env,
                                    capture_output=True, text=True, timeout=timeout)
            if SINK in answer.stdout and os.path.exists(pulse):
                return self
            if time.monotonic() > deadline:
                raise RuntimeError("WirePlumber did not choose the null sink; see %s/daemons.log" % self.base)
            time.sleep(0.02)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        self.log.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def make_tone(path, frequency, seconds=60):
    """A 48000 Hz stereo WAV file of a sine at `frequency` at half scale."""
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", str(path), "synth", str(seconds),
                    "sine", str(frequency), "vol", "0.5"], check=True)


def player_programs(directory):
    """Copies of pw-cat and pacat under names of their own, so that each player is an application
    of its own (its program name is its id). argv[0] picks pw-cat's mode, hence copies, not links."""
    a = os.path.join(str(directory), "player-a")
    b = os.path.join(str(directory), "player-b")
    shutil.copy(shutil.which("pw-cat"), a)
    shutil.copy(shutil.which("pacat"), b)
    return a, b


class Players:
    """Tone players outside the caller's process tree (each started through a parent that exits at
    once), so that they are other applications to a shell the caller also started."""

    def __init__(self, env):
        self.env = env
        self.pids = []

    def start(self, command):
        read_fd, write_fd = os.pipe()
        middle = os.fork()
        if middle == 0:
            try:
                os.close(read_fd)
                process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                os.write(write_fd, str(process.pid).encode())
            finally:
                os._exit(0)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            pid = int(f.read() or "0")
        os.waitpid(middle, 0)
        if pid:
            self.pids.append(pid)
        return pid

    def stop(self):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.pids = []


def player_a_command(program, tone):
    return [program, "--playback", "-P", '{ application.name = "Player A" }', str(tone)]


def player_b_command(program, tone):
    return [program, "--client-name=Player B", "--file-format=wav", str(tone)]


def main(argv):
    if "--" not in argv:
        print("usage: pipewire.py -- COMMAND...", file=sys.stderr)
        return 2
    command = argv[argv.index("--") + 1:]
    missing = missing_tools()
    if missing:
        print("pipewire.py: %s not installed; running without a PipeWire session" % ", ".join(missing),
              file=sys.stderr)
        return subprocess.call(command)
    base = tempfile.mkdtemp(prefix="tallowby-pipewire-")
    try:
        session = HeadlessPipeWire(base).start()
        try:
            env = dict(session.env)
            env["TALLOWBY_PIPEWIRE_PID"] = str(session.daemon.pid)
            env["TALLOWBY_PIPEWIRE_BASE"] = base
            child = subprocess.Popen(command, env=env)
            signal.signal(signal.SIGTERM, lambda *_: child.terminate())
            return child.wait()
        finally:
            session.stop()
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
