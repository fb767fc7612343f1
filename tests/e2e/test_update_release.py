"""Updates of the real release: the tarball CPack makes from the build under test, installed with
scripts/install-user, then updated by the shell from the fake service's feed. Newer releases are
that tree under another version's name, signed at test time the way a release manager signs them.
A release signed for another platform, or whose program is built for another processor, is
refused; `current` never moves to a lower version; a running shell keeps its version's files while
newer ones are installed."""

import glob
import os
import subprocess
import tarfile

import pytest

from e2e_harness.waiting import wait_for
from test_update import (INSTALL_USER, Install, activate, app_menu_labels, outcome_dialog,  # noqa: F401
                         program, releases, signing_key, stderr_text)

OTHER_MACHINE = {"x86_64": 183, "aarch64": 62}  # an ELF machine that is not this processor's


@pytest.fixture(scope="session")
def real_tarball(binary, tmp_path_factory):
    """The release tarball of the build under test, as `cmake --build … --target package` makes it."""
    build = os.path.dirname(os.path.dirname(binary))
    config = os.path.join(build, "CPackConfig.cmake")
    if not os.path.isfile(config):
        pytest.skip("no CPack configuration beside the binary under test (%s)" % config)
    out = tmp_path_factory.mktemp("cpack")
    subprocess.run(["cpack", "-G", "TGZ", "--config", config, "-B", str(out)], check=True, timeout=600,
                   stdout=subprocess.DEVNULL)
    [tarball] = glob.glob(str(out / "tallowby-*-linux-*.tar.gz"))
    return tarball


def as_version(real, version, directory, machine=None):
    """The real release's tree as release `version`; with `machine`, its program claims that ELF
    machine."""
    unpacked = os.path.join(directory, "unpacked-" + version)
    os.makedirs(unpacked)
    with tarfile.open(real) as archive:
        archive.extractall(unpacked)
    [top] = os.listdir(unpacked)
    renamed = os.path.join(unpacked, "tallowby-" + version)
    os.rename(os.path.join(unpacked, top), renamed)
    if machine is not None:
        with open(os.path.join(renamed, "bin", "tallowby"), "r+b") as executable:
            executable.seek(18)
            executable.write(machine.to_bytes(2, "little"))
    path = os.path.join(directory, "tallowby-%s.tar.gz" % version + ("-machine" if machine is not None else ""))
    with tarfile.open(path, "w:gz", compresslevel=1) as archive:
        archive.add(renamed, "tallowby-" + version)
    return path


def install_user(desktop, tarball):
    subprocess.run([INSTALL_USER, tarball], env=dict(desktop.home.env()), check=True, timeout=120,
                   stdout=subprocess.DEVNULL)


def check_and_dismiss(desktop, run):
    activate(desktop, "check-updates")
    dialog = outcome_dialog(desktop, run)
    desktop.display.key(dialog.wid, "Escape")
    desktop.wait_until_gone(dialog)


def test_the_real_release_updates_itself_only_with_a_release_for_this_platform_and_processor(
        desktop, real_tarball, releases, tmp_path):
    install_user(desktop, real_tarball)
    install = Install(desktop)
    running = install.current()
    run = install.start("installed")

    # The x86_64 archive, signed as another platform's: the feed entry is this platform's.
    machine = os.uname().machine
    releases.publish("9.9.9", tarball=as_version(real_tarball, "9.9.9", str(tmp_path)),
                     signed_for="aarch64" if machine != "aarch64" else "x86_64")
    check_and_dismiss(desktop, run)
    assert "updates: the update's signature was made for tallowby-9.9.9-linux-" in stderr_text(run)
    assert install.current() == running

    # Signed for this platform, but its program is another processor's.
    releases.publish("9.9.9", tarball=as_version(real_tarball, "9.9.9", str(tmp_path / "machine"),
                                                 machine=OTHER_MACHINE.get(machine, 62)))
    check_and_dismiss(desktop, run)
    assert "updates: the update's bin/tallowby is built for another processor" in stderr_text(run)
    assert install.current() == running
    assert "9.9.9" not in install.versions()

    releases.publish("9.9.9", tarball=as_version(real_tarball, "9.9.9", str(tmp_path / "good")))
    check_and_dismiss(desktop, run)
    assert install.current() == "versions/9.9.9"
    new_program = os.path.join(install.root, "versions", "9.9.9", "bin", "tallowby")
    assert subprocess.run([new_program, "--version"], capture_output=True, text=True, timeout=30).returncode == 0


def test_a_newer_hand_install_is_never_replaced_by_a_lower_feed_version_and_the_running_files_stay(
        desktop, real_tarball, releases, bus, tmp_path):
    install_user(desktop, real_tarball)
    install = Install(desktop)
    running = install.current().split("/")[-1]
    run = install.start("installed")

    # While it runs, the user installs two newer versions by hand.
    install_user(desktop, as_version(real_tarball, "1.0.0", str(tmp_path)))
    install_user(desktop, as_version(real_tarball, "2.0.0", str(tmp_path)))
    assert install.current() == "versions/2.0.0"
    assert running in install.versions(), "the running version's files were removed"
    assert not install.executable_of(run).endswith(" (deleted)")

    # A lagging feed offers 1.5.0: 2.0.0 stays current and is the version that waits.
    releases.publish("1.5.0", tarball=as_version(real_tarball, "1.5.0", str(tmp_path / "feed")))
    check_and_dismiss(desktop, run)
    assert install.current() == "versions/2.0.0"
    assert "1.5.0" not in install.versions()
    assert [e["path"] for e in desktop.service.requests("/desktop/")] == ["/desktop/latest.json"]
    wait_for(lambda: "Restart to Update to Tallowby 2.0.0" in app_menu_labels(bus),
             what="the menus to offer the restart into 2.0.0", check=run.check_running)
