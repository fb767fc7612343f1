"""The fake Tallowby service of tests/fake_service, loaded by path."""

import importlib.util
import os

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fake_service",
                     "fake_service_process.py")
_spec = importlib.util.spec_from_file_location("tallowby_fake_service_process", _PATH)
_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_module)

FakeService = _module.FakeService
request = _module.request


def page_requests(entries):
    """The page loads among logged requests: GETs of documents, not the calls, the update feed or
    the icon."""
    return [e for e in entries if e["method"] == "GET" and not e["path"].startswith(("/trpc/", "/desktop/"))
            and e["path"] != "/favicon.ico"]
