"""Self-update of a per-user install: the shell under test is installed with scripts/install-user
into the test's home, the fake service offers a newer release signed at test time by the minisign
tool, and "check-updates" over the bus installs it into versions/ and switches `current`; a
restart runs it. A tampered archive, a wrong signature and a missing archive change nothing, a
download killed half-way leaves the old version starting, and a build tree's copy refuses.

The build under test must trust the key pair of its build tree (-DTALLOWBY_TEST_UPDATE_KEY=ON,
which the test command sets); otherwise the tests that sign releases are skipped."""

import io
import os
import platform
import shutil
import signal
import subprocess
import tarfile

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import GLib  # noqa: E402

from e2e_harness.driver import MODULES
from e2e_harness.shell import Shell
from e2e_harness.tray import TrayItem
from e2e_harness.waiting import wait_for

APP_ID = "app.tallowby.desktop"
APP_PATH = "/app/tallowby/desktop"
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
INSTALL_USER = os.path.join(SOURCE_DIR, "scripts", "install-user")
LAUNCHER_ENTRY = os.path.join(SOURCE_DIR, "packaging", APP_ID + ".desktop")
NEW = "9.9.9"
FAILED_TITLE_WAIT = 60


# -- what the tests are given ---------------------------------------------------------------------

@pytest.fixture(scope="session")
def running_version(binary):
    done = subprocess.run([binary, "--version"], capture_output=True, text=True, check=True, timeout=30)
    return done.stdout.splitlines()[0].split()[-1]


@pytest.fixture(scope="session")
def signing_key(binary):
    """The secret key the build under test trusts: made when its build tree was configured."""
    directory = os.path.dirname(binary)
    while directory != os.path.dirname(directory):
        key = os.path.join(directory, "update-test-key", "minisign.key")
        if os.path.isfile(key):
            return key
        directory = os.path.dirname(directory)
    pytest.skip("the build under test trusts no test key (configure it with -DTALLOWBY_TEST_UPDATE_KEY=ON)")


@pytest.fixture(scope="session")
def program(binary, tmp_path_factory):
    """The program under test and the modules beside it, without their debugging sections, to keep
    the archives small."""
    directory = tmp_path_factory.mktemp("program")
    for name in ("tallowby",) + MODULES:
        copy = str(directory / name)
        shutil.copyfile(os.path.join(os.path.dirname(binary), name), copy)
        if shutil.which("strip"):
            subprocess.run(["strip", "--strip-debug", copy], check=True, timeout=120)
        os.chmod(copy, 0o755)
    return str(directory / "tallowby")


def release_tarball(path, version, program):
    """A release archive as scripts/package makes it: one top directory tallowby-VERSION/."""
    top = "tallowby-%s" % version
    with tarfile.open(path, "w:gz", compresslevel=1, format=tarfile.GNU_FORMAT) as archive:
        for directory in ("", "/bin", "/lib", "/lib/tallowby", "/share", "/share/applications"):
            info = tarfile.TarInfo(top + directory)
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            archive.addfile(info)
        archive.add(program, top + "/bin/tallowby")
        for module in MODULES:
            archive.add(os.path.join(os.path.dirname(program), module), top + "/lib/tallowby/" + module)
        archive.add(LAUNCHER_ENTRY, "%s/share/applications/%s.desktop" % (top, APP_ID))
    return path


class Install:
    """The per-user install in the test's home."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.root = os.path.join(desktop.home.data_home, "tallowby")
        self.program = os.path.join(desktop.home.home, ".local", "bin", "tallowby")

    def current(self):
        return os.readlink(os.path.join(self.root, "current"))

    def versions(self):
        return sorted(os.listdir(os.path.join(self.root, "versions")))

    def start(self, name):
        """Starts the installed program, hidden (the only window it shows is a dialog)."""
        run = Shell(self.program, self.desktop.shell_env(), self.desktop.log_dir, name=name)
        self.desktop.runs.append(run)
        run.start(["--hidden"])
        self.desktop.wait_on_the_bus()
        return run

    def executable_of(self, run):
        return os.readlink("/proc/%d/exe" % run.pid)


@pytest.fixture
def install(desktop, program, running_version, tmp_path):
    tarball = release_tarball(str(tmp_path / "tallowby-installed.tar.gz"), running_version, program)
    env = dict(desktop.home.env())
    subprocess.run([INSTALL_USER, tarball], env=env, check=True, timeout=120, stdout=subprocess.DEVNULL)
    installed = Install(desktop)
    assert installed.current() == "versions/" + running_version
    return installed


class Releases:
    """Release files in the fake service's update directory, signed with the minisign tool."""

    def __init__(self, fake, program, key, tmp_path):
        self.fake = fake
        self.dir = os.path.join(fake.state_dir, "updates")
        os.makedirs(self.dir, exist_ok=True)
        self.program = program
        self.key = key
        self.tmp_path = tmp_path

    def name(self, version, machine=None):
        return "tallowby-%s-linux-%s.tar.gz" % (version, machine or platform.machine())

    def publish(self, version, key=None, tamper=False, archive=True, signed_for=None, tarball=None, **behaviour):
        """Offers `version` in the feed (with the fake's other update `behaviour`) and makes its
        archive (`tarball` when given, else one of the program under test) and signature, signed as
        a release manager signs it: minisign's default trusted comment names the file, here the
        archive of this machine or, with `signed_for`, of that one."""
        assert self.fake.set_update(dict(behaviour, version=version)).status == 200
        path = os.path.join(self.dir, self.name(version))
        if tarball:
            shutil.copyfile(tarball, path)
        else:
            release_tarball(path, version, self.program)
        signed = os.path.join(self.dir, "signing", self.name(version, signed_for))
        os.makedirs(os.path.dirname(signed), exist_ok=True)
        shutil.copyfile(path, signed)
        subprocess.run(["minisign", "-S", "-s", key or self.key, "-m", signed, "-x", path + ".sig"],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)
        if tamper:
            with open(path, "r+b") as f:
                f.seek(os.path.getsize(path) // 2)
                byte = f.read(1)
                f.seek(-1, io.SEEK_CUR)
                f.write(bytes([byte[0] ^ 0x01]))
        if not archive:
            os.remove(path)

    def other_key(self):
        """A key pair the build does not trust, made here."""
        directory = self.tmp_path / "other-key"
        directory.mkdir()
        subprocess.run(["minisign", "-G", "-W", "-p", str(directory / "key.pub"), "-s", str(directory / "key.sec")],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)
        return str(directory / "key.sec")


@pytest.fixture
def releases(fake, program, signing_key, tmp_path):
    return Releases(fake, program, signing_key, tmp_path)


# -- what the tests do and read -----------------------------------------------------------------

def activate(desktop, action):
    subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", APP_PATH, "--method",
                    "org.gtk.Actions.Activate", action, "[]", "{}"],
                   env=desktop.session.env, check=True, stdout=subprocess.DEVNULL, timeout=30)


def tray_item(desktop, watcher, bus, run):
    def registered():
        calls = [c for c in watcher.registrations() if bus.pid_of(c[0]) == run.pid]
        return calls[-1] if calls else None
    sender, _ = wait_for(registered, what="the shell to register its item", check=run.check_running)
    return TrayItem(bus, sender)


def update_row(item):
    """The tray's update row: the one that checks, restarts or shows the progress."""
    return item.row(lambda label: "Update" in label or label.startswith("Downloading Tallowby"))


def app_menu_labels(bus):
    """Every label of the application menu bar, as GTK exports it on the bus."""
    labels = []
    groups = bus.call(APP_ID, APP_PATH + "/menus/menubar", "org.gtk.Menus", "Start",
                      GLib.Variant("(au)", (list(range(64)),)), "(a(uuaa{sv}))")[0]
    bus.call(APP_ID, APP_PATH + "/menus/menubar", "org.gtk.Menus", "End", GLib.Variant("(au)", (list(range(64)),)))
    for _, _, items in groups:
        labels += [item["label"] for item in items if "label" in item]
    return labels


def app_update_enabled(bus):
    enabled, _, _ = bus.call(APP_ID, APP_PATH, "org.gtk.Actions", "Describe", GLib.Variant("(s)", ("app-update",)),
                             "((bgav))")[0]
    return enabled


def outcome_dialog(desktop, run):
    """The outcome dialog: with the shell started hidden, its only window."""
    return wait_for(lambda: next(iter(desktop.windows()), None), FAILED_TITLE_WAIT, what="the update dialog",
                    describe=desktop.describe, check=run.check_running)


def stderr_text(run):
    with open(run.stderr_path, encoding="utf-8", errors="replace") as f:
        return f.read()


# -- the tests ------------------------------------------------------------------------------------

def test_a_signed_release_is_installed_and_a_restart_runs_it(desktop, install, releases, bus, watcher,
                                                            running_version):
    releases.publish(NEW)
    run = install.start("installed")
    item = tray_item(desktop, watcher, bus, run)
    assert install.executable_of(run) == os.path.join(install.root, "versions", running_version, "bin", "tallowby")

    activate(desktop, "check-updates")
    dialog = outcome_dialog(desktop, run)
    assert dialog.title == "Tallowby"
    assert install.current() == "versions/" + NEW
    assert install.versions() == [running_version, NEW]
    assert os.access(os.path.join(install.root, "versions", NEW, "bin", "tallowby"), os.X_OK)
    ready = "Restart to Update to Tallowby " + NEW
    wait_for(lambda: update_row(item) and update_row(item).label == ready, what="the tray row %r" % ready,
             describe=lambda: repr(item.labels()), check=run.check_running)
    assert ready in app_menu_labels(bus)
    assert app_update_enabled(bus)
    assert [e["path"] for e in desktop.service.requests("/desktop/")] == [
        "/desktop/latest.json", "/desktop/files/" + releases.name(NEW)]

    # The dialog's default button is Restart Now: the same process starts the new version.
    desktop.display.key(dialog.wid, "Return")
    new_program = os.path.join(install.root, "versions", NEW, "bin", "tallowby")
    wait_for(lambda: install.executable_of(run) == new_program, what="the restart into " + NEW,
             check=run.check_running)
    desktop.wait_on_the_bus()
    assert run.running()


@pytest.mark.parametrize("fault", ["tampered archive", "wrong signature", "missing archive"])
def test_a_bad_release_changes_nothing(desktop, install, releases, bus, watcher, running_version, fault):
    if fault == "tampered archive":
        releases.publish(NEW, tamper=True)
        error = "the update's signature does not match the downloaded file"
    elif fault == "wrong signature":
        releases.publish(NEW, key=releases.other_key())
        error = "the update was signed with another key"
    else:
        releases.publish(NEW, archive=False)
        error = "the update download answered with HTTP status 404"
    run = install.start("installed")
    item = tray_item(desktop, watcher, bus, run)

    activate(desktop, "check-updates")
    outcome_dialog(desktop, run)
    assert "updates: " + error in stderr_text(run)
    assert install.current() == "versions/" + running_version
    assert install.versions() == [running_version]
    wait_for(lambda: update_row(item) and update_row(item).label == "Check for Updates…",
             what="the tray row to offer a check again", describe=lambda: repr(item.labels()),
             check=run.check_running)
    assert "Check for Updates…" in app_menu_labels(bus)


def test_a_download_killed_half_way_leaves_the_old_version_starting(desktop, install, releases, bus, watcher,
                                                                    running_version):
    releases.publish(NEW, stall_after=256 * 1024)
    run = install.start("killed")
    item = tray_item(desktop, watcher, bus, run)

    activate(desktop, "check-updates")
    wait_for(lambda: update_row(item) and update_row(item).label.startswith("Downloading Tallowby %s… " % NEW),
             what="the download to show", describe=lambda: repr(item.labels()), check=run.check_running)
    partial = NEW + ".tar.gz.partial"
    wait_for(lambda: partial in install.versions(), what="the download in versions/")
    os.killpg(run.pid, signal.SIGKILL)
    run.process.wait(timeout=30)
    assert install.current() == "versions/" + running_version

    # The next start runs the old version, and its next check clears what the killed one left.
    assert desktop.service.set_update({"version": running_version}).status == 200
    again = install.start("after-kill")
    assert install.executable_of(again) == os.path.join(install.root, "versions", running_version, "bin",
                                                        "tallowby")
    activate(desktop, "check-updates")
    outcome_dialog(desktop, again)
    assert install.versions() == [running_version]
    assert install.current() == "versions/" + running_version


def test_a_build_tree_copy_does_not_update_itself(desktop):
    run = desktop.start_shell(args=["--hidden"])
    desktop.wait_on_the_bus()
    activate(desktop, "check-updates")
    outcome_dialog(desktop, run)
    assert "updates: this copy of Tallowby runs from its build tree, which is never updated" in stderr_text(run)
    assert desktop.service.requests("/desktop/") == []
