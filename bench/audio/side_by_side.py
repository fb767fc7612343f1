"""The shell's PipeWire capture side by side with pw-record of the default sink's monitor, on a
headless PipeWire with two tone players; and the latency from a player's first sample to the
block that carries it. Run by bench/audio/run inside a private session bus."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from e2e_harness import pipewire  # noqa: E402

def cpu_seconds(pid):
    """CPU time of every thread of the process, in nanosecond resolution (schedstat)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended between the listing and the read
    return total / 1e9


def measure(argv, env, seconds, daemon):
    """CPU share of one core of the process and of the daemon over `seconds`, after a second of
    settling."""
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        own0, daemon0, wall0 = cpu_seconds(process.pid), cpu_seconds(daemon), time.monotonic()
        time.sleep(seconds)
        own1, daemon1, wall1 = cpu_seconds(process.pid), cpu_seconds(daemon), time.monotonic()
    finally:
        process.terminate()
        process.wait()
    wall = wall1 - wall0
    return (own1 - own0) / wall, (daemon1 - daemon0) / wall


def main():
    binary = sys.argv[1]
    seconds = int(os.environ.get("SECONDS_EACH", "20"))
    base = tempfile.mkdtemp(prefix="tallowby-bench-audio-")
    session = pipewire.HeadlessPipeWire(base).start()
    players = []
    try:
        env = session.env
        a, b = pipewire.player_programs(base)
        pipewire.make_tone(os.path.join(base, "440.wav"), 440, seconds=600)
        pipewire.make_tone(os.path.join(base, "660.wav"), 660, seconds=600)
        for command in (pipewire.player_a_command(a, os.path.join(base, "440.wav")),
                        pipewire.player_b_command(b, os.path.join(base, "660.wav"))):
            players.append(subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        daemon = session.daemon.pid
        idle = measure(["sleep", str(seconds + 5)], env, seconds, daemon)
        rows = [
            ("two players, no capture", idle),
            ("shell capture, everything but itself", measure([binary, "capture", str(seconds + 5)], env, seconds, daemon)),
            ("pw-record of the default monitor", measure(
                ["pw-record", "--target", pipewire.SINK, "-P", "{ stream.capture.sink = true }", "/dev/null"],
                env, seconds, daemon)),
            ("pw-record of the default monitor, 1024-frame latency", measure(
                ["pw-record", "--target", pipewire.SINK, "-P", "{ stream.capture.sink = true }", "--latency", "1024",
                 "/dev/null"], env, seconds, daemon)),
        ]
        print("%-55s %10s %10s" % ("", "process", "daemon"))
        for name, (own, daemon_share) in rows:
            print("%-55s %9.2f%% %9.2f%%" % (name, 100 * own, 100 * daemon_share))
        shell, record = rows[1][1][0], rows[2][1][0]
        print("shell capture / pw-record: %.2fx (process), %.2fx (process and the daemon's extra work)" % (
            shell / record if record else float("inf"),
            (shell + rows[1][1][1] - idle[1]) / (record + rows[2][1][1] - idle[1])
            if record + rows[2][1][1] - idle[1] > 0 else float("inf")))
        sys.stdout.flush()
        for player in players:
            player.kill()
            player.wait()
        players = []
        subprocess.run([binary, "latency", os.environ.get("RUNS", "10")], env=env, check=True)
    finally:
        for player in players:
            player.kill()
            player.wait()
        session.stop()


if __name__ == "__main__":
    main()
