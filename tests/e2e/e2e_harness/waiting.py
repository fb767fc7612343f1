"""Polling with a deadline: every wait of the tier goes through wait_for."""

import os
import time

# Deadlines are generous for a loaded two-core machine; TALLOWBY_E2E_TIME_SCALE stretches them.
TIME_SCALE = float(os.environ.get("TALLOWBY_E2E_TIME_SCALE", "1") or "1")
DEFAULT_TIMEOUT = 30.0


def scaled(seconds):
    return seconds * TIME_SCALE


class WaitTimeout(AssertionError):
    pass


def wait_for(condition, timeout=DEFAULT_TIMEOUT, interval=0.1, what=None, describe=None, check=None):
    """Calls condition() until it returns something truthy and returns that value.

    timeout is scaled by TALLOWBY_E2E_TIME_SCALE. check() runs before every attempt and may raise
    to end the wait early (a crashed process). On timeout an AssertionError names `what` and adds
    describe() (the state last seen) when given."""
    deadline = time.monotonic() + scaled(timeout)
    last_error = None
    while True:
        if check is not None:
            check()
        try:
            value = condition()
            last_error = None
        except WaitTimeout:
            raise
        except Exception as error:  # a probe that failed this round (a window that just went away)
            value = None
            last_error = error
        if value:
            return value
        if time.monotonic() >= deadline:
            message = "timed out after %.0f s waiting for %s" % (scaled(timeout), what or condition)
            if last_error is not None:
                message += "\nlast probe error: %r" % (last_error,)
            if describe is not None:
                try:
                    message += "\n" + describe()
                except Exception as error:
                    message += "\n(could not describe the state: %r)" % (error,)
            raise WaitTimeout(message)
        time.sleep(interval)
