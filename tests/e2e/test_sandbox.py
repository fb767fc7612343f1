"""The web engine's sandbox: every web process of the shell runs in a mount namespace of its own
(bubblewrap's), while the pages load as usual (the other tests run with it on too: sign-in, downloads,
the pages' own sound)."""

import os

from e2e_harness.waiting import wait_for


def descendants(root):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(name))
    found, queue = [], list(children.get(root, []))
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children.get(pid, []))
    return found


def web_processes(root):
    found = []
    for pid in descendants(root):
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
