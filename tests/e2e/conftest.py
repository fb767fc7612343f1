"""Fixtures of the end-to-end tier: every test gets its own X display, session bus, home and data
directories, fake service and shell process, and leaves no process behind."""

import os

import pytest

from e2e_harness.driver import Desktop
from e2e_harness.fake import FakeService
from e2e_harness.session import DesktopSession
from e2e_harness.shell import ShellHome
from e2e_harness.tray import Bus, NotificationDaemon, Watcher

TOOLS = ("Xvfb", "dbus-daemon", "xdotool", "xprop", "gdbus", "/usr/bin/import")


def _missing_tools():
    missing = []
    for tool in TOOLS:
        if os.path.isabs(tool):
            if not os.access(tool, os.X_OK):
                missing.append(tool)
        elif not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(os.pathsep)):
            missing.append(tool)
    return missing


@pytest.fixture(scope="session")
def binary():
    path = os.environ.get("TALLOWBY_BINARY", "")
    if not path:
        pytest.skip("TALLOWBY_BINARY is not set: point it at the built shell (<build>/desktop/tallowby)")
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        pytest.skip("TALLOWBY_BINARY=%s is not an executable file (build the shell first)" % path)
    missing = _missing_tools()
    if missing:
        pytest.fail("tools of the end-to-end tier are missing: %s (see tests/e2e/README.md)" % ", ".join(missing))
    return os.path.abspath(path)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    desktop = getattr(item, "_e2e_desktop", None)
    if report.when == "call" and report.failed and desktop is not None:
        report.sections.append(("shell and display at failure", desktop.diagnostics()))


@pytest.fixture
def fake(tmp_path):
    with FakeService(state_dir=tmp_path / "fake-state") as service:
        yield service


@pytest.fixture
def desktop(binary, tmp_path, fake, request):
    logs = tmp_path / "logs"
    logs.mkdir()
    home = ShellHome(tmp_path / "shell")
    session = DesktopSession(tmp_path / "session", base_env=home.env())
    session.start()
    desk = Desktop(binary, session, home, fake, logs)
    request.node._e2e_desktop = desk
    try:
        yield desk
    finally:
        try:
            desk.stop_all()
        finally:
            session.stop()


@pytest.fixture
def bus(desktop):
    """A connection to the test's session bus."""
    connection = Bus(desktop.session.env["DBUS_SESSION_BUS_ADDRESS"])
    yield connection
    connection.close()


@pytest.fixture
def watcher(desktop, bus):
    """A stand-in StatusNotifierWatcher: the panel side of the menu-bar item."""
    started = Watcher(bus, desktop.session.env)
    yield started
    started.stop()


@pytest.fixture
def notification_daemon(desktop, bus):
    """python3-dbusmock's notification daemon."""
    started = NotificationDaemon(bus, desktop.session.env)
    yield started
    started.stop()


@pytest.fixture
def pipewire(desktop, tmp_path):
    """A headless PipeWire (with WirePlumber and pipewire-pulse) in the test's runtime directory and
    on its session bus, where the shell finds it."""
    from e2e_harness import pipewire as headless
    missing = headless.missing_tools()
    if missing:
        pytest.skip("PipeWire test tools are missing: %s (scripts/install-deps installs them)" % ", ".join(missing))
    session = headless.HeadlessPipeWire(tmp_path / "pipewire", env=desktop.session.env).start()
    try:
        yield session
    finally:
        session.stop()
