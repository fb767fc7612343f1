"""The install tree of `cmake --install`: its layout, the launcher entry and the metadata as their
validators judge them, the manual page, the installed program's command line, and the installed
program on a display of its own, whose window names the launcher entry and shows the built-in
header page."""

import configparser
import gzip
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

APP_ID = "app.tallowby.desktop"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
OPTIONS = ("--hidden", "--version", "--help")
VARIABLES = ("TALLOWBY_DESKTOP_URL", "TALLOWBY_DESKTOP_SESSION", "TALLOWBY_DESKTOP_UPDATE_FEED",
             "TALLOWBY_DESKTOP_USER_DATA", "TALLOWBY_DESKTOP_AGENDA_DUMP")
E2E_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")

BUILD_DIR = os.environ.get("TALLOWBY_BUILD_DIR", "")
VERSION = os.environ.get("TALLOWBY_VERSION", "")
# The web engine the shell is built against, as `tallowby --version` names it.
ENGINE_VERSION = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                                text=True).stdout.strip()
CMAKE = os.environ.get("TALLOWBY_CMAKE", "cmake")


def run(args, env=None, timeout=30):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    if not (BUILD_DIR and VERSION):
        pytest.skip("TALLOWBY_BUILD_DIR and TALLOWBY_VERSION are not set: run this test through CTest")
    prefix = tmp_path_factory.mktemp("prefix")
    done = run([CMAKE, "--install", BUILD_DIR, "--prefix", str(prefix)], timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    return prefix


def entry_of(prefix):
    parser = configparser.RawConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(prefix / "share" / "applications" / (APP_ID + ".desktop"), encoding="utf-8")
    return parser["Desktop Entry"]


def test_the_tree_holds_exactly_the_installed_files(prefix):
    expected = {
        "bin/tallowby",
        "lib/tallowby/libtallowby-shell.so",
        "lib/tallowby/libtallowby-services.so",
        "lib/tallowby/web-extensions/libtallowby-page-channels.so",
        "lib/tallowby/icons/hicolor/scalable/status/tallowby-tray-symbolic.svg",
        "share/applications/%s.desktop" % APP_ID,
        "share/metainfo/%s.metainfo.xml" % APP_ID,
        "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
        "share/man/man1/tallowby.1.gz",
        "share/doc/tallowby/copyright",
        "share/doc/tallowby/changelog.gz",
    } | {"share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID) for size in ICON_SIZES}
    found = {str(path.relative_to(prefix)) for path in prefix.rglob("*") if not path.is_dir()}
    assert found == expected
    assert os.access(prefix / "bin" / "tallowby", os.X_OK)
    # The resource directory holds the modules the program loads, and the Bridge program a
    # release puts there; web-extensions/ holds only what the web engine loads from it.
    assert (prefix / "lib" / "tallowby").is_dir()
    assert os.listdir(prefix / "lib" / "tallowby" / "web-extensions") == ["libtallowby-page-channels.so"]


def test_every_icon_is_a_png_of_its_size(prefix):
    for size in ICON_SIZES:
        data = (prefix / "share" / "icons" / "hicolor" / ("%dx%d" % (size, size)) / "apps" / (APP_ID + ".png")).read_bytes()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", size
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        assert (width, height, depth, colour) == (size, size, 8, 6), size  # 8-bit RGBA


def test_the_launcher_entry_is_valid_and_names_the_program_and_its_window(prefix):
    path = prefix / "share" / "applications" / (APP_ID + ".desktop")
    done = run(["desktop-file-validate", str(path)])
    assert (done.returncode, done.stdout + done.stderr) == (0, "")

    entry = entry_of(prefix)
    assert entry["Type"] == "Application"
    assert entry["Name"] == "Tallowby"
    assert entry["Exec"] == "tallowby %U"
    assert entry["Icon"] == APP_ID
    assert entry["StartupWMClass"] == "Tallowby"
    # The application does not take tallowby: URLs from other programs.
    assert "MimeType" not in entry


def test_the_metadata_is_valid_and_describes_this_release(prefix):
    path = prefix / "share" / "metainfo" / (APP_ID + ".metainfo.xml")
    done = run(["appstreamcli", "validate", "--no-net", "--no-color", str(path)])
    assert done.returncode == 0, done.stdout + done.stderr

    component = ElementTree.parse(path).getroot()
    assert component.get("type") == "desktop-application"
    assert component.findtext("id") == APP_ID
    assert component.findtext("launchable[@type='desktop-id']") == APP_ID + ".desktop"
    assert component.findtext("icon[@type='stock']") == APP_ID
    assert [r.get("version") for r in component.iter("release")] == [VERSION]


def test_the_manual_page_names_what_the_help_names(prefix):
    page = gzip.decompress((prefix / "share" / "man" / "man1" / "tallowby.1.gz").read_bytes()).decode()
    assert page.startswith('.TH TALLOWBY 1 ')
    assert '"Tallowby %s"' % VERSION in page.splitlines()[0]
    help_text = run([str(prefix / "bin" / "tallowby"), "--help"]).stdout
    for name in OPTIONS + VARIABLES:
        assert name in help_text, name
        assert name.replace("-", "\\-") in page, name
    if shutil.which("groff"):
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=page, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=30)
        assert done.stderr == "", done.stderr


# No display and no session bus: these are answered before the application starts.
@pytest.mark.parametrize("args, status, out, err", [
    (["--version"], 0, "Tallowby {version}\nWebKitGTK {engine}, with{out} WebRTC\n", ""),
    (["--hidden", "--version"], 0, "Tallowby {version}\nWebKitGTK {engine}, with{out} WebRTC\n", ""),
    (["--help"], 0, "Usage: tallowby [--hidden]\n", ""),
    (["--x"], 2, "", "tallowby: unknown option '--x'\nTry 'tallowby --help'.\n"),
    (["--display=:0"], 2, "", "tallowby: unknown option '--display=:0'\nTry 'tallowby --help'.\n"),
    (["-h", "--help"], 2, "", "tallowby: unknown option '-h'\nTry 'tallowby --help'.\n"),
], ids=["version", "hidden-then-version", "help", "unknown", "gtk-option", "unknown-before-help"])
def test_the_command_line_is_answered_without_a_display(prefix, args, status, out, err):
    done = run([str(prefix / "bin" / "tallowby")] + args, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    assert done.returncode == status
    if args == ["--help"]:
        assert done.stdout.startswith(out)
        for name in OPTIONS + VARIABLES:
            assert "  %s " % name in done.stdout, name
    else:
        # The engine's own version, and whether it has WebRTC (Debian 12's has not).
        assert done.stdout in (out.format(version=VERSION, engine=ENGINE_VERSION, out=""),
                               out.format(version=VERSION, engine=ENGINE_VERSION, out="out"))
    assert done.stderr == err


def test_the_built_in_pages_are_compiled_into_the_shell_module(prefix):
    if not shutil.which("gresource"):
        pytest.skip("gresource (libglib2.0-bin) is not installed")
    done = run(["gresource", "list", str(prefix / "lib" / "tallowby" / "libtallowby-shell.so")])
    assert done.returncode == 0, done.stderr
    names = {line.rsplit("/", 1)[-1] for line in done.stdout.split()}
    assert {"header.html", "header.js", "offline.html", "offline.js"} <= names


def test_the_installed_window_names_the_launcher_entry_and_shows_the_header(prefix, tmp_path):
    missing = [t for t in ("Xvfb", "dbus-daemon", "xdotool", "xprop", "/usr/bin/import") if not shutil.which(t)]
    if missing:
        pytest.skip("tools of the end-to-end tier are missing: " + ", ".join(missing))
    sys.path.insert(0, E2E_DIR)
    from e2e_harness.driver import Desktop
    from e2e_harness.fake import FakeService
    from e2e_harness.looks import HEADER_HEIGHT, find_header
    from e2e_harness.session import DesktopSession
    from e2e_harness.shell import ShellHome
    from e2e_harness.waiting import wait_for

    entry = entry_of(prefix)
    (tmp_path / "logs").mkdir()
    home = ShellHome(tmp_path / "shell")
    session = DesktopSession(tmp_path / "session", base_env=home.env()).start()
    try:
        with FakeService(state_dir=tmp_path / "fake-state") as service:
            desktop = Desktop(str(prefix / "bin" / "tallowby"), session, home, service, tmp_path / "logs")
            try:
                # The icon theme of the install tree, as a system install has it in /usr/share.
                desktop.start_shell(extra_env={"XDG_DATA_DIRS": "%s:/usr/share" % (prefix / "share")})
                window = desktop.wait_for_tab("Dashboard")
                band = wait_for(lambda: find_header(desktop.screenshot("header"), window),
                                what="the header page drawn from the program's own resources",
                                describe=desktop.describe, check=desktop.shell.check_running)
                assert abs(band.height - HEADER_HEIGHT) <= 1, band

                props = run(["xprop", "-id", str(window.wid), "WM_CLASS", "_NET_WM_ICON"],
                            env=session.env).stdout
                # Instance and class: the launcher entry's file name and its StartupWMClass.
                assert 'WM_CLASS(STRING) = "%s", "%s"' % (APP_ID, entry["StartupWMClass"]) in props, props
                assert "_NET_WM_ICON(CARDINAL) = " in props, "the window has no icon from the theme"
            finally:
                desktop.stop_all()
    finally:
        session.stop()
