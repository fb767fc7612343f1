"""The web engine's sandbox: every web process of the shell runs in a mount namespace of its own
(bubblewrap's), while the pages load as usual (the other tests run with it on too: sign-in, downloads,
the pages' own sound)."""

import os

from e2e_harness.processes import tree
from e2e_harness.waiting import wait_for


def web_processes(root):
    found = []
    for pid in tree(root)[1:]:
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "WebKitWebProces":
                    found.append(pid)
        except OSError:
            pass
    return found


def test_every_web_process_runs_in_a_mount_namespace_of_its_own(desktop):
    run = desktop.start_shell()
    desktop.wait_for_tab("Dashboard")
    # The page's web process and the headers' one.
    processes = wait_for(lambda: web_processes(run.pid) if len(web_processes(run.pid)) >= 2 else None,
                         what="the shell's web processes", check=run.check_running)
    shell_namespace = os.readlink("/proc/%d/ns/mnt" % run.pid)
    for pid in processes:
        assert os.readlink("/proc/%d/ns/mnt" % pid) != shell_namespace, "web process %d is not sandboxed" % pid
    assert "sandbox cannot run" not in run.stderr_tail()
