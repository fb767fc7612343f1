"""One test's desktop: its display and bus, its home, the fake service, and the shell runs."""

import os
import shutil
import socket
import subprocess

from .looks import page_buttons
from .shell import PASSED_THROUGH_PREFIXES, Shell
from .waiting import WaitTimeout, wait_for
from .xwin import Display

SHELL_MODULE = "libtallowby-shell.so"
SERVICES_MODULE = "libtallowby-services.so"
MODULES = (SHELL_MODULE, SERVICES_MODULE)


def closed_port():
    """A loopback port on which nothing listens (bound, read and released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    def __init__(self, binary, session, home, service, log_dir):
        self.binary = binary
        self.session = session
        self.home = home
        self.service = service
        self.log_dir = str(log_dir)
        self.display = Display(session.display, session.env)
        self.runs = []
        self.shots = 0

    # -- the shell ----------------------------------------------------------------------------

    def shell_env(self, service_url=None, extra=None):
        url = service_url or self.service.base_url
        env = dict(self.session.env)
        env.update(self.home.env())
        for name, value in os.environ.items():
            if name.startswith(PASSED_THROUGH_PREFIXES):
                env[name] = value
        env.update({
            "TALLOWBY_DESKTOP_URL": url,
            "TALLOWBY_DESKTOP_UPDATE_FEED": url + "/desktop/latest.json",
            "TALLOWBY_DESKTOP_USER_DATA": self.home.data,
        })
        env.update(extra or {})
        return env

    def start_shell(self, service_url=None, args=(), extra_env=None):
        """Starts a run of the shell; an earlier run must have ended (a second instance would hand
        over to the first and exit)."""
        for run in self.runs:
            assert not run.running(), "the previous shell run is still going"
        shell = Shell(self.binary, self.shell_env(service_url, extra_env), self.log_dir,
                      name="shell-%d" % (len(self.runs) + 1))
        self.runs.append(shell)
        return shell.start(args)

    def launch_again(self, args=(), extra_env=None):
        """A second start while the first runs: it hands over to the first instance and exits."""
        run = Shell(self.binary, self.shell_env(extra=extra_env), self.log_dir,
                    name="second-start-%d" % len(self.runs))
        run.start(args)
        wait_for(lambda: run.process.poll() is not None, what="the second start to hand over and exit")
        assert run.process.returncode == 0, run.stderr_tail()
        return run

    def check_second_starts(self):
        """With a hidden instance running: a hidden start opens nothing, a plain one shows the
        Dashboard, and one more leaves a single window."""
        self.launch_again(["--hidden"])
        assert self.tab_windows() == [], "a hidden start opened a window"
        self.launch_again()
        self.wait_for_tab("Dashboard")
        self.launch_again()
        assert len(self.tab_windows()) == 1, "a start with a tab open opened another"
        self.shell.check_running()

    def copy_program(self, directory):
        """The program and its modules in `directory`, as a build tree has them; later runs start
        that copy."""
        os.makedirs(directory, exist_ok=True)
        place(self.binary, os.path.join(directory, "tallowby"))
        for name in MODULES:
            place(os.path.join(os.path.dirname(self.binary), name), os.path.join(directory, name))
        self.binary = os.path.join(directory, "tallowby")

    @property
    def shell(self):
        return self.runs[-1]

    def stop_all(self):
        for run in self.runs:
            run.stop()

    # -- windows ------------------------------------------------------------------------------

    def windows(self):
        pid = self.shell.pid if self.runs else 0
        return [w for w in self.display.windows() if w.pid in (0, pid)]

    def tab_windows(self):
        return [w for w in self.windows() if not w.transient_for]

    def dialogs(self):
        return [w for w in self.windows() if w.transient_for]

    def describe(self):
        text = self.display.describe()
        if self.runs:
            text += "\nshell pid %d, %s" % (self.shell.pid, "running" if self.shell.running()
                                             else "ended with %s" % self.shell.process.returncode)
        return text

    def click_until(self, point, condition, what, attempts=3, timeout=10, describe=None):
        """Clicks at `point` until condition() holds, waiting longer after each try, and returns
        its value. A click made while a loaded machine is still drawing the page can be lost; the
        pages clicked act once, whatever number of clicks reach them."""
        for attempt in range(1, attempts + 1):
            self.display.click(*point)
            try:
                return wait_for(condition, timeout=timeout * attempt, what=what, describe=describe,
                                check=self.shell.check_running)
            except WaitTimeout:
                if attempt == attempts:
                    raise

    def wait_for_tab(self, title, timeout=30):
        """The shell's tab window once one is titled `title`."""
        def found():
            matches = [w for w in self.tab_windows() if w.title == title]
            return matches[0] if matches else None
        return wait_for(found, timeout, what="a tab window titled %r" % title, describe=self.describe,
                        check=self.shell.check_running)

    def application_answers(self):
        """Whether the running application answers on the session bus (its action list, from its
        main loop)."""
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "app.tallowby.desktop", "--object-path",
                               "/app/tallowby/desktop", "--method", "org.gtk.Actions.List"],
                              env=self.session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return done.returncode == 0

    def wait_on_the_bus(self):
        """Until the running instance owns its name: a start before that would become the first."""
        wait_for(self.application_answers, what="the application on the bus", check=self.shell.check_running)

    def start_on_busy_page(self):
        """Starts the shell on the service's busy page (which asks to stay when left) and returns
        its window once the page's own script runs; the page is drawn after that script."""
        self.home.write_last_url(self.service.url("/busy"))
        self.start_shell()
        window = self.wait_for_tab("Busy")
        wait_for(lambda: page_buttons(self.screenshot("busy"), window), what="the busy page's Disconnect button",
                 check=self.shell.check_running)
        return window

    def wait_for_dialog(self, parent, title=None, timeout=30):
        """A dialog window over `parent` (transient for it), with the window title `title` when
        one is given."""
        def found():
            matches = [w for w in self.dialogs() if w.transient_for == parent.wid
                       and (title is None or w.title == title)]
            return matches[0] if matches else None
        named = " %r" % title if title else ""
        return wait_for(found, timeout, what="a dialog%s over window 0x%x" % (named, parent.wid),
                        describe=self.describe, check=self.shell.check_running)

    def wait_until_gone(self, window, timeout=30):
        return wait_for(lambda: not self.display.is_viewable(window.wid), timeout,
                        what="window %s to go away" % window, describe=self.describe)

    # -- pictures -----------------------------------------------------------------------------

    def screenshot(self, label="screen"):
        shot = self.display.screenshot()
        self.shots += 1
        self.last_shot = (shot, os.path.join(self.log_dir, "%02d-%s.ppm" % (self.shots, label)))
        return shot

    def keep_last_shot(self):
        """Writes the last screenshot beside the logs; returns its path."""
        shot = getattr(self, "last_shot", None)
        if shot is None:
            return None
        shot[0].save(shot[1])
        return shot[1]

    # -- failure report -----------------------------------------------------------------------

    def diagnostics(self):
        parts = []
        try:
            parts.append(self.describe())
        except Exception as error:
            parts.append("(no window list: %r)" % (error,))
        try:
            path = os.path.join(self.log_dir, "at-failure.ppm")
            self.display.screenshot().save(path)
            parts.append("screenshot at failure: " + path)
        except Exception as error:
            parts.append("(no screenshot: %r)" % (error,))
        kept = self.keep_last_shot()
        if kept:
            parts.append("last screenshot the test measured: " + kept)
        for run in self.runs:
            parts.append("--- %s standard error (last lines; all in %s) ---\n%s"
                         % (run.name, run.stderr_path, run.stderr_tail()))
        parts.append("URLs handed to the browser: %r" % (self.home.opened_urls(),))
        return "\n".join(parts)


def place(source, target):
    """A hard link where the file system allows one (the shell module is large), else a copy."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)
