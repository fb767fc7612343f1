"""url-parse, the URL engine's command-line window, against the WPT URL suite: one JSON object per
input line, with the API's members in order, or {"failure":true}."""
import json
import os
import subprocess
from pathlib import Path

import pytest

MEMBERS = ["href", "origin", "protocol", "username", "password", "host", "hostname", "port",
           "pathname", "search", "hash"]
SHARED = Path(os.environ.get("TALLOWBY_SHARED_DIR", Path(__file__).resolve().parents[2] / ".." / "shared"))
BINARY = os.environ.get("TALLOWBY_URL_PARSE", "")


def cases():
    data = SHARED / "wpt" / "urltestdata.json"
    if not data.exists():
        pytest.skip(f"no WPT data at {data}")
    for entry in json.loads(data.read_text(encoding="utf-8")):
        if not isinstance(entry, dict):
            continue
        line = entry["input"] if entry["base"] is None else entry["input"] + "\t" + entry["base"]
        # One case per line: inputs that hold a line break or a tab of their own cannot be framed.
        if any(c in line for c in "\n\r") or line.count("\t") > (0 if entry["base"] is None else 1):
            continue
        if entry["base"] is None and "\t" in entry["input"]:
            continue
        yield line, entry


def test_every_framable_wpt_case():
    if not BINARY or not Path(BINARY).exists():
        pytest.skip("TALLOWBY_URL_PARSE does not name the url-parse binary")
    lines, expected = zip(*cases())
    stdin = "".join(line + "\n" for line in lines).encode("utf-8", "surrogatepass")
    result = subprocess.run([BINARY], input=stdin, capture_output=True, check=True, timeout=60)
    outputs = result.stdout.decode("utf-8").splitlines()
    assert len(outputs) == len(lines)
    mismatches = []
    for line, entry, output in zip(lines, expected, outputs):
        got = json.loads(output)
        if entry.get("failure"):
            want = {"failure": True}
        else:
            want = {m: entry[m] for m in MEMBERS if m in entry}
            got = {m: v for m, v in got.items() if m in want}
            assert list(json.loads(output).keys()) == MEMBERS, output
        if got != want:
            mismatches.append((line, got, want))
    assert not mismatches, mismatches[:5]
    assert len(lines) > 800


def test_a_base_that_fails_fails_the_line():
    if not BINARY or not Path(BINARY).exists():
        pytest.skip("TALLOWBY_URL_PARSE does not name the url-parse binary")
    result = subprocess.run([BINARY], input=b"/x\tnot a base\nhttps://a.test/\n", capture_output=True,
                            check=True, timeout=10)
    first, second = result.stdout.decode().splitlines()
    assert json.loads(first) == {"failure": True}
    assert json.loads(second)["href"] == "https://a.test/"
