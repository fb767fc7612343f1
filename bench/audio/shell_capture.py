"""The computer-audio capture inside the shell, on a private display, session bus and headless
PipeWire, with the fake service's call page: the CPU that delivering a running capture of two tone
players to the page adds to the shell's process tree (the shell and its web processes), against
pw-record of the same players in the same run, and the latency from a player's first sample to the
page. The CPU readings are pinned to one core (the shell's tree, the sound server, the players and
pw-record all on CPU_CORE, 0 by default) and repeated (CPU_RUNS, 5): each run reads the same page
idle, the page receiving the capture (it counts what it gets and reports nothing more than when
idle), and pw-record. Run by bench/audio/run."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from e2e_harness import pipewire  # noqa: E402
from e2e_harness.driver import Desktop  # noqa: E402
from e2e_harness.fake import FakeService  # noqa: E402
from e2e_harness.processes import tree  # noqa: E402
from e2e_harness.session import DesktopSession  # noqa: E402
from e2e_harness.shell import ShellHome  # noqa: E402
from e2e_harness.waiting import wait_for  # noqa: E402

from side_by_side import cpu_seconds  # noqa: E402
from side_by_side import measure as measure_program  # noqa: E402


def tree_cpu(root):
    total = 0.0
    for pid in tree(root):
        try:
            total += cpu_seconds(pid)
        except OSError:
            pass
    return total


def reports(service, kind):
    return [r for r in service.audio_reports() if r.get("kind") == kind]


def open_page(desktop, query):
    desktop.stop_all()
    desktop.service.call("DELETE", "/__test/audio-reports")
    desktop.home.allow_computer_audio(desktop.service.base_url)
    desktop.home.write_last_url(desktop.service.url("/call/audio?" + query))
    desktop.start_shell()
    desktop.wait_for_tab("Call audio")


def pin(pids, core):
    for pid in pids:
        subprocess.run(["taskset", "-a", "-p", "-c", str(core), str(pid)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def by_process(root):
    found = {}
    for pid in tree(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                found[pid] = (f.read().strip(), cpu_seconds(pid))
        except OSError:
            pass
    return found


def measure(desktop, seconds, core):
    """The share of one core that the shell's tree used, and each process's share, with the tree
    pinned to `core`."""
    time.sleep(3)  # the page settles
    pid = desktop.shell.pid
    pin(tree(pid), core)
    time.sleep(1)
    before, wall0 = by_process(pid), time.monotonic()
    time.sleep(seconds)
    after, wall = by_process(pid), time.monotonic() - wall0
    shares = {"%s %d" % (name, p): (cpu - before[p][1]) / wall for p, (name, cpu) in after.items() if p in before}
    return sum(shares.values()), shares


def by_name(shares):
    """Shares of processes of one name added up (the web process, the network process, the shell)."""
    named = {}
    for key, share in shares.items():
        name = key.split()[0]
        named[name] = named.get(name, 0.0) + share
    return named


class Bench:
    """A private display, session bus, fake service and headless PipeWire for the shell at
    `shell_binary`, under a new temporary directory named after `prefix`."""

    def __init__(self, shell_binary, prefix):
        self.base = tempfile.mkdtemp(prefix=prefix)
        logs = os.path.join(self.base, "logs")
        os.makedirs(logs)
        home = ShellHome(os.path.join(self.base, "shell"))
        self.session = DesktopSession(os.path.join(self.base, "session"), base_env=home.env()).start()
        self.service = FakeService(state_dir=os.path.join(self.base, "fake-state")).start()
        self.desktop = Desktop(shell_binary, self.session, home, self.service, logs)
        self.sound = pipewire.HeadlessPipeWire(os.path.join(self.base, "pipewire"), env=self.session.env).start()
        self.players = pipewire.Players(self.sound.env)

    def play_two_tones(self):
        """Players A (440 Hz) and B (660 Hz), each its own application to the sound server."""
        a, b = pipewire.player_programs(self.base)
        pipewire.make_tone(os.path.join(self.base, "440.wav"), 440, seconds=600)
        pipewire.make_tone(os.path.join(self.base, "660.wav"), 660, seconds=600)
        self.players.start(pipewire.player_a_command(a, os.path.join(self.base, "440.wav")))
        self.players.start(pipewire.player_b_command(b, os.path.join(self.base, "660.wav")))

    def stop(self):
        self.players.stop()
        self.desktop.stop_all()
        self.sound.stop()
        self.service.stop()
        self.session.stop()


def main():
    shell_binary, bench_binary = sys.argv[1], sys.argv[2]
    seconds = int(os.environ.get("SECONDS_EACH", "20"))
    runs = int(os.environ.get("RUNS", "10"))
    bench = Bench(shell_binary, "tallowby-bench-shell-audio-")
    base, service, desktop, sound, players = bench.base, bench.service, bench.desktop, bench.sound, bench.players
    core = int(os.environ.get("CPU_CORE", "0"))
    cpu_runs = int(os.environ.get("CPU_RUNS", "5"))
    try:
        bench.play_two_tones()
        pin([p.pid for p in sound.processes] + players.pids, core)
        ratios, added_all, records = [], [], []
        for run in range(cpu_runs):
            open_page(desktop, "action=none&samples=quiet")
            idle, idle_shares = measure(desktop, seconds, core)
            open_page(desktop, "action=start&samples=quiet")
            wait_for(lambda: reports(service, "started"), what="the capture's start")
            capturing, shares = measure(desktop, seconds, core)
            record, record_daemon = measure_program(
                ["taskset", "-c", str(core), "pw-record", "--target", pipewire.SINK, "-P",
                 "{ stream.capture.sink = true }", "/dev/null"], sound.env, seconds, sound.daemon.pid)
            added = capturing - idle
            ratio = added / record if record else float("inf")
            ratios.append(ratio)
            added_all.append(added)
            records.append(record)
            idle_named, named = by_name(idle_shares), by_name(shares)
            split = ", ".join("%s %+.2f%%" % (name, 100 * (named.get(name, 0.0) - idle_named.get(name, 0.0)))
                              for name in sorted(set(named) | set(idle_named)))
            print("run %d: shell tree %.2f%% idle, %.2f%% delivering: adds %.2f%% (%s); pw-record %.2f%%: %.2fx"
                  % (run, 100 * idle, 100 * capturing, 100 * added, split, 100 * record, ratio))
            sys.stdout.flush()
        print("delivery to the page, pinned to core %d, %d runs of %d s: the shell tree adds median %.2f%% of one "
              "core against pw-record's median %.2f%%: median %.2fx (min %.2fx, max %.2fx; goal: at most 3x)"
              % (core, cpu_runs, seconds, 100 * statistics.median(added_all), 100 * statistics.median(records),
                 statistics.median(ratios), min(ratios), max(ratios)))
        sys.stdout.flush()
        players.stop()
        open_page(desktop, "action=start&samples=counts")
        wait_for(lambda: reports(service, "started"), what="the capture's start")
        latencies = []
        for run in range(runs):
            time.sleep(1)
            heard = len(reports(service, "sound"))
            stamp = os.path.join(base, "first-sample-%d" % run)
            player = pipewire.Players(sound.env)
            player.start([bench_binary, "player", stamp])
            new = wait_for(lambda: reports(service, "sound")[heard:], what="the player's sound in the page")
            player.stop()
            with open(stamp) as f:
                first_wall = float(f.read().split()[1])
            latencies.append(new[0]["at"] / 1000.0 - first_wall)
            print("run %d: %.1f ms" % (run, 1000 * latencies[-1]))
        print("latency to the page: median %.1f ms, max %.1f ms (%d runs)" % (
            1000 * statistics.median(latencies), 1000 * max(latencies), len(latencies)))
    finally:
        bench.stop()


if __name__ == "__main__":
    main()
