"""scripts/install-user and scripts/uninstall-user against a home of their own, with small release
tarballs made here: a stub bin/tallowby that says its version, the real launcher entry, two icons
and a manual page. The scripts only lay files out, so the stub stands in for the program."""

import io
import os
import shutil
import subprocess
import tarfile

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

APP_ID = "app.tallowby.desktop"
SOURCE_DIR = os.environ.get("TALLOWBY_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
INSTALL = os.path.join(SOURCE_DIR, "scripts", "install-user")
UNINSTALL = os.path.join(SOURCE_DIR, "scripts", "uninstall-user")
ENTRY_SOURCE = os.path.join(SOURCE_DIR, "packaging", APP_ID + ".desktop")


def add(archive, name, data=b"", mode=0o644, kind=tarfile.REGTYPE, target=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    if kind == tarfile.REGTYPE:
        info.size = len(data)
        archive.addfile(info, io.BytesIO(data))
    else:
        info.linkname = target
        archive.addfile(info)


def release_members(version, top=None):
    """The members of a release tarball: (name, data, mode, kind, target)."""
    top = top or "tallowby-%s" % version
    with open(ENTRY_SOURCE, "rb") as f:
        entry = f.read()
    members = [(top + "/", b"", 0o755, tarfile.DIRTYPE, "")]
    for directory in ("bin", "lib", "lib/tallowby", "share", "share/applications", "share/icons",
                      "share/icons/hicolor", "share/icons/hicolor/48x48", "share/icons/hicolor/48x48/apps",
                      "share/icons/hicolor/scalable", "share/icons/hicolor/scalable/apps", "share/man",
                      "share/man/man1"):
        members.append(("%s/%s/" % (top, directory), b"", 0o755, tarfile.DIRTYPE, ""))
    members += [
        (top + "/bin/tallowby", b"#!/bin/sh\necho stub %s\n" % version.encode(), 0o755, tarfile.REGTYPE, ""),
        (top + "/share/applications/%s.desktop" % APP_ID, entry, 0o644, tarfile.REGTYPE, ""),
        (top + "/share/icons/hicolor/48x48/apps/%s.png" % APP_ID, b"png " + version.encode(), 0o644, tarfile.REGTYPE, ""),
        (top + "/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID, b"<svg/>", 0o644, tarfile.REGTYPE, ""),
        (top + "/share/man/man1/tallowby.1.gz", b"man", 0o644, tarfile.REGTYPE, ""),
    ]
    return members


def write_tarball(path, members):
    with tarfile.open(path, "w:gz", format=tarfile.GNU_FORMAT) as archive:
        for name, data, mode, kind, target in members:
            add(archive, name, data, mode, kind, target)
    return str(path)


class Home:
    """A user's home with the data directory elsewhere, as XDG_DATA_HOME allows; its path has a
    blank and a dollar sign, which the launcher entry's Exec must quote."""

    def __init__(self, root):
        self.home = root / "home of $USER"
        self.data_home = root / "data home"
        self.home.mkdir()
        self.data_home.mkdir()
        self.root = self.data_home / "tallowby"
        self.bin_link = self.home / ".local" / "bin" / "tallowby"
        self.entry = self.data_home / "applications" / (APP_ID + ".desktop")
        self.env = {"HOME": str(self.home), "XDG_DATA_HOME": str(self.data_home), "PATH": "/usr/bin:/bin",
                    "LANG": "C.UTF-8"}

    def run(self, script, *args):
        return subprocess.run(["bash", script] + [str(a) for a in args], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60)

    def install(self, tarball):
        done = self.run(INSTALL, tarball)
        assert done.returncode == 0, done.stdout + done.stderr
        return done

    def versions(self):
        return sorted(os.listdir(self.root / "versions"))

    def current(self):
        return os.readlink(self.root / "current")

    def started(self):
        """What the user's link runs, as a launcher would start it."""
        return subprocess.run([str(self.bin_link)], stdout=subprocess.PIPE, text=True, timeout=10).stdout.strip()

    def snapshot(self):
        """Every path under the home and the data directory, with a link's target or a file's bytes."""
        seen = {}
        for base in (self.home, self.data_home):
            for directory, dirs, files in os.walk(base):
                for name in dirs + files:
                    path = os.path.join(directory, name)
                    if os.path.islink(path):
                        seen[path] = "-> " + os.readlink(path)
                    elif os.path.isdir(path):
                        seen[path] = "dir"
                    else:
                        with open(path, "rb") as f:
                            seen[path] = f.read()
        return seen


@pytest.fixture
def home(tmp_path):
    return Home(tmp_path)


def test_an_install_lays_out_the_version_the_links_and_the_launcher_entry(home, tmp_path):
    home.install(write_tarball(tmp_path / "a.tar.gz", release_members("0.3.4")))

    assert home.versions() == ["0.3.4"]
    assert home.current() == "versions/0.3.4"
    assert os.readlink(home.bin_link) == str(home.root / "current" / "bin" / "tallowby")
    assert home.started() == "stub 0.3.4"
    assert (home.root / "versions" / "0.3.4" / "lib" / "tallowby").is_dir()

    icon = home.data_home / "icons" / "hicolor" / "48x48" / "apps" / (APP_ID + ".png")
    assert icon.read_bytes() == b"png 0.3.4"
    assert (home.data_home / "icons" / "hicolor" / "scalable" / "apps" / (APP_ID + ".svg")).read_bytes() == b"<svg/>"
    assert (home.data_home / "man" / "man1" / "tallowby.1.gz").read_bytes() == b"man"

    # The entry is the release's own, with Exec naming the user's link, quoted.
    with open(ENTRY_SOURCE, encoding="utf-8") as f:
        source = f.read().splitlines()
    installed = home.entry.read_text(encoding="utf-8").splitlines()
    assert [l for l in installed if not l.startswith("Exec=")] == [l for l in source if not l.startswith("Exec=")]
    exec_line = [l for l in installed if l.startswith("Exec=")]
    assert exec_line == ['Exec="%s" %%U' % str(home.bin_link).replace("$", "\\\\$")]
    # The program as GLib's launcher reads it from the entry.
    commandline = Gio.DesktopAppInfo.new_from_filename(str(home.entry)).get_commandline()
    assert GLib.shell_parse_argv(commandline)[1] == [str(home.bin_link), "%U"]
    if shutil.which("desktop-file-validate"):
        done = subprocess.run(["desktop-file-validate", str(home.entry)], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        assert (done.returncode, done.stdout) == (0, "")


def test_a_new_version_switches_current_and_keeps_only_the_previous_one(home, tmp_path):
    for version in ("0.3.4", "0.3.5"):
        home.install(write_tarball(tmp_path / (version + ".tar.gz"), release_members(version)))
    assert home.versions() == ["0.3.4", "0.3.5"]
    assert home.current() == "versions/0.3.5"
    assert home.started() == "stub 0.3.5"
    assert (home.data_home / "icons" / "hicolor" / "48x48" / "apps" / (APP_ID + ".png")).read_bytes() == b"png 0.3.5"

    # What the running shell's own updater is unpacking is left to it.
    (home.root / "versions" / "0.3.7.partial").mkdir()
    home.install(write_tarball(tmp_path / "0.3.6.tar.gz", release_members("0.3.6")))
    assert home.versions() == ["0.3.5", "0.3.6", "0.3.7.partial"]
    assert home.current() == "versions/0.3.6"
    assert home.started() == "stub 0.3.6"

    # The same version again replaces its tree and keeps the previous one.
    members = [m if not m[0].endswith("/bin/tallowby") else
               (m[0], b"#!/bin/sh\necho stub 0.3.6 rebuilt\n", 0o755, tarfile.REGTYPE, "")
               for m in release_members("0.3.6")]
    home.install(write_tarball(tmp_path / "0.3.6-rebuilt.tar.gz", members))
    assert home.versions() == ["0.3.5", "0.3.6", "0.3.7.partial"]
    assert home.started() == "stub 0.3.6 rebuilt"
    assert not [n for n in os.listdir(home.root) if n.startswith(".current")]


def test_a_version_a_running_process_uses_is_never_removed(home, tmp_path):
    for version in ("0.3.4", "0.3.5"):
        home.install(write_tarball(tmp_path / (version + ".tar.gz"), release_members(version)))
    # A program of 0.3.4 still runs, as a shell that has not restarted since does.
    holder = home.root / "versions" / "0.3.4" / "bin" / "holder"
    shutil.copy2("/bin/sleep", holder)
    running = subprocess.Popen([str(holder), "60"])
    try:
        home.install(write_tarball(tmp_path / "0.3.6.tar.gz", release_members("0.3.6")))
        assert home.versions() == ["0.3.4", "0.3.5", "0.3.6"]
    finally:
        running.kill()
        running.wait()
    home.install(write_tarball(tmp_path / "0.3.7.tar.gz", release_members("0.3.7")))
    assert home.versions() == ["0.3.6", "0.3.7"]


def test_uninstall_waits_for_nobody_and_refuses_while_an_update_holds_the_lock(home, tmp_path):
    import fcntl
    home.install(write_tarball(tmp_path / "0.3.5.tar.gz", release_members("0.3.5")))
    with open(home.root / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        done = home.run(UNINSTALL)
    assert done.returncode == 1
    assert "an install or an update into %s is running" % home.root in done.stderr
    assert home.current() == "versions/0.3.5"
    assert home.run(UNINSTALL).returncode == 0
    assert not home.root.exists()


def test_a_release_without_an_update_key_is_built_only_when_asked_for(tmp_path):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TALLOWBY_BUILD_ROOT": str(tmp_path / "build")}
    done = subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "package")], env=env, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 1
    assert "package: no update key" in done.stderr and "--unsigned" in done.stderr
    assert not (tmp_path / "build").exists()
    done = subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "package"), "--signed"], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and "usage: package [--unsigned]" in done.stderr


def bad(version, extra=(), drop=(), top=None):
    members = [m for m in release_members(version, top) if not any(m[0].endswith(d) for d in drop)]
    return members + list(extra)


BAD_TARBALLS = [
    ("two top directories", bad("0.3.9", extra=[("tallowby-0.4.0/", b"", 0o755, tarfile.DIRTYPE, "")]),
     "more than one top directory"),
    ("a top directory without a version", bad("0.3.9", top="tallowby"), "not tallowby-X.Y.Z"),
    ("a top directory that is not the program's", bad("0.3.9", top="other-0.3.9"), "not tallowby-X.Y.Z"),
    ("no program", bad("0.3.9", drop=["/bin/tallowby"]), "no tallowby-0.3.9/bin/tallowby"),
    ("a program that is a link", bad("0.3.9", drop=["/bin/tallowby"], extra=[
        ("tallowby-0.3.9/bin/tallowby", b"", 0o777, tarfile.SYMTYPE, "../share/man/man1/tallowby.1.gz")]),
     "no tallowby-0.3.9/bin/tallowby"),
    ("an absolute path", bad("0.3.9", extra=[("/tmp/tallowby-planted", b"x", 0o644, tarfile.REGTYPE, "")]),
     "absolute path: /tmp/tallowby-planted"),
    ("a path with ..", bad("0.3.9", extra=[("tallowby-0.3.9/../planted", b"x", 0o644, tarfile.REGTYPE, "")]),
     "path with '..'"),
    ("a link to an absolute path", bad("0.3.9", extra=[
        ("tallowby-0.3.9/share/home", b"", 0o777, tarfile.SYMTYPE, "/home")]),
     "symbolic link to an absolute path"),
    ("a link climbing out", bad("0.3.9", extra=[
        ("tallowby-0.3.9/lib/up", b"", 0o777, tarfile.SYMTYPE, "../../..")]),
     "symbolic link leading outside tallowby-0.3.9/"),
    ("a link climbing out through another link", bad("0.3.9", extra=[
        ("tallowby-0.3.9/here", b"", 0o777, tarfile.SYMTYPE, "."),
        ("tallowby-0.3.9/out", b"", 0o777, tarfile.SYMTYPE, "here/../here/.."),
    ]), "symbolic link leading outside tallowby-0.3.9/"),
    ("a hard link", bad("0.3.9", extra=[
        ("tallowby-0.3.9/passwd", b"", 0o644, tarfile.LNKTYPE, "etc/passwd")]), "hard links are not accepted"),
    ("a device", bad("0.3.9", extra=[("tallowby-0.3.9/null", b"", 0o644, tarfile.CHRTYPE, "")]),
     "unsupported entry"),
]


def test_a_bad_tarball_is_refused_and_changes_nothing(home, tmp_path):
    home.install(write_tarball(tmp_path / "good.tar.gz", release_members("0.3.5")))
    before = home.snapshot()

    for case, members, message in BAD_TARBALLS:
        done = home.run(INSTALL, write_tarball(tmp_path / "bad.tar.gz", members))
        assert done.returncode != 0, case
        assert message in done.stderr, (case, done.stderr)
        assert "nothing was installed" in done.stderr, case
        assert home.snapshot() == before, case
    assert not os.path.exists("/tmp/tallowby-planted")


def test_a_refused_first_install_leaves_no_directory_behind(home, tmp_path):
    before = home.snapshot()
    done = home.run(INSTALL, write_tarball(tmp_path / "bad.tar.gz", bad("0.3.9", extra=[
        ("tallowby-0.3.9/lib/up", b"", 0o777, tarfile.SYMTYPE, "../../..")])))
    assert done.returncode != 0
    assert home.snapshot() == before

    (tmp_path / "not-a-tarball.tar.gz").write_bytes(b"plain text")
    done = home.run(INSTALL, tmp_path / "not-a-tarball.tar.gz")
    assert (done.returncode, "not a readable .tar.gz archive" in done.stderr) == (1, True), done.stderr
    assert home.snapshot() == before


def test_a_file_of_the_users_own_is_never_replaced(home, tmp_path):
    home.bin_link.parent.mkdir(parents=True)
    home.bin_link.write_text("#!/bin/sh\necho mine\n")
    before = home.snapshot()

    done = home.run(INSTALL, write_tarball(tmp_path / "a.tar.gz", release_members("0.3.5")))
    assert done.returncode != 0
    assert "%s exists and was not installed by install-user" % home.bin_link in done.stderr
    assert home.snapshot() == before


def test_uninstall_removes_exactly_what_the_installs_added_and_keeps_the_data(home, tmp_path):
    # Things of the user's own in the directories the install shares.
    others = home.data_home / "applications" / "other.desktop"
    others.parent.mkdir(parents=True)
    others.write_text("[Desktop Entry]\n")
    before = home.snapshot()

    for version in ("0.3.4", "0.3.5"):
        home.install(write_tarball(tmp_path / (version + ".tar.gz"), release_members(version)))
    data = home.data_home / APP_ID
    data.mkdir()
    (data / "last-url.json").write_text('{"url":"https://tallowby.com/events/1"}')
    (data / "Cookies").write_bytes(b"session")

    done = home.run(UNINSTALL)
    assert done.returncode == 0, done.stderr
    after = home.snapshot()
    kept_data = {str(data): "dir", str(data / "last-url.json"): b'{"url":"https://tallowby.com/events/1"}',
                 str(data / "Cookies"): b"session"}
    assert after == dict(before, **kept_data)

    # Once more: nothing is left to remove.
    done = home.run(UNINSTALL)
    assert done.returncode == 0
    assert "nothing to remove" in done.stdout
    assert home.snapshot() == after


def test_uninstall_removes_the_login_item_of_this_install_only(home, tmp_path):
    autostart = home.home / ".config" / "autostart"
    autostart.mkdir(parents=True)
    item = autostart / "app.tallowby.desktop.desktop"
    root = home.data_home / "tallowby"
    for program, removed in (("%s/current/bin/tallowby" % root, True), ("/usr/bin/tallowby", False)):
        home.install(write_tarball(tmp_path / "0.3.5.tar.gz", release_members("0.3.5")))
        item.write_text("[Desktop Entry]\nType=Application\nName=Tallowby\nTryExec=%s\nExec=%s --hidden\n"
                        % (program, program))
        done = home.run(UNINSTALL)
        assert done.returncode == 0, done.stderr
        assert item.exists() != removed, program
        assert ("removed the login item %s" % item in done.stdout) == removed, done.stdout
