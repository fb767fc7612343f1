"""A service page's download lands whole in the user's download directory (the one
user-dirs.dirs names), under the server's name and then a numbered one, and the user is told when
each is done."""

import os

import pytest

from e2e_harness.looks import page_buttons
from e2e_harness.waiting import wait_for

SIZE = 1_000_003


def expected_bytes(size):
    return bytes((i * 7 + 3) % 251 for i in range(size))


@pytest.fixture
def download_dir(desktop):
    with open(os.path.join(desktop.home.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched files"\n')
    return os.path.join(desktop.home.home, "Fetched files")


def complete(path, content):
    try:
        with open(path, "rb") as f:
            return f.read() == content
    except OSError:
        return False


def test_a_download_is_saved_whole_in_the_download_directory(desktop, download_dir, notification_daemon):
    content = expected_bytes(SIZE)
    desktop.home.write_last_url(desktop.service.url("/download?name=live_at_5.bin&size=%d" % SIZE))
    desktop.start_shell()
    window = desktop.wait_for_tab("Download")

    first = os.path.join(download_dir, "live_at_5.bin")
    wait_for(lambda: complete(first, content), what="%s with the service's bytes" % first,
             describe=lambda: "the download directory holds %r" % (sorted(os.listdir(download_dir))
                                                                   if os.path.isdir(download_dir) else None),
             check=desktop.shell.check_running)
    wait_for(lambda: ("Downloaded live_at_5.bin", first) in notification_daemon.notifications(),
             what="the notification that the download is done",
             describe=lambda: "posted: %r" % (notification_daemon.notifications(),))

    [again] = wait_for(lambda: page_buttons(desktop.screenshot("download"), window), what="the Download again button",
                       check=desktop.shell.check_running)
    # Repeated only while the directory shows no second download at all.
    desktop.click_until(again.center, lambda: len(os.listdir(download_dir)) > 1,
                        what="a second download after the click")

    second = os.path.join(download_dir, "live_at_5 (2).bin")
    wait_for(lambda: complete(second, content), what="%s with the service's bytes" % second,
             describe=lambda: "the download directory holds %r" % (sorted(os.listdir(download_dir)),),
             check=desktop.shell.check_running)
    wait_for(lambda: ("Downloaded live_at_5 (2).bin", second) in notification_daemon.notifications(),
             what="the notification that the second download is done",
             describe=lambda: "posted: %r" % (notification_daemon.notifications(),))
    assert sorted(os.listdir(download_dir)) == ["live_at_5 (2).bin", "live_at_5.bin"]
    assert complete(first, content), "the second download changed the first file"
    assert [w.title for w in desktop.tab_windows()] == ["Download"]
