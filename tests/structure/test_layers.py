"""The layers of desktop/: each folder includes only its own headers and those of the folders below
it, in the order docs/desktop-architecture.md lists, and the platform's backends only from app/."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
LAYER_LINE = re.compile(r"^\d+\. `([a-z_]+)/`(?: \(with ([^)]*)\))?")
INCLUDE = re.compile(r'^\s*#\s*include\s+"desktop/([a-z_]+)/([^"]*)"', re.MULTILINE)
BACKENDS = ("gtk/", "linux/")
DATA = "assets"


def layer_order(doc: str) -> dict[str, int]:
    """Folder -> rank (0 is the top), from the numbered list under "## Layers"."""
    section = doc.split("## Layers", 1)[1].split("\n## ", 1)[0]
    ranks: dict[str, int] = {}
    for line in section.splitlines():
        match = LAYER_LINE.match(line)
        if not match:
            continue
        rank = len(set(ranks.values()))
        ranks[match.group(1)] = rank
        for extra in re.findall(r"`([a-z_]+)/`", match.group(2) or ""):
            ranks[extra] = rank
    return ranks


def folder_of(path: Path, desktop: Path) -> str:
    parts = path.relative_to(desktop).parts
    # The modules at the top of desktop/ load the shell; they stand with app/.
    return parts[0] if len(parts) > 1 else "app"


def violations(root: Path) -> list[str]:
    desktop = root / "desktop"
    ranks = layer_order((root / "docs" / "desktop-architecture.md").read_text(encoding="utf-8"))
    if not ranks:
        return ["docs/desktop-architecture.md lists no layers"]
    found = []
    for path in sorted(desktop.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
            continue
        folder = folder_of(path, desktop)
        name = path.relative_to(root)
        if folder not in ranks:
            found.append(f"{name}: desktop/{folder}/ is not in the layer order")
            continue
        for included, rest in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if included == DATA:
                continue
            if included not in ranks:
                found.append(f"{name} includes desktop/{included}/, which is not in the layer order")
            elif included == "platform" and rest.startswith(BACKENDS) and ranks[folder] not in (0, ranks["platform"]):
                found.append(f"{name} includes the platform backend desktop/platform/{rest}")
            elif included != folder and ranks[included] <= ranks[folder]:
                found.append(f"{name} includes desktop/{included}/{rest}, which is not below desktop/{folder}/")
    return found


def test_every_folder_includes_only_the_folders_below_it():
    assert violations(ROOT) == []


DOC = """# The desktop application

## Layers
1. `app/` (with `launcher/`): top
2. `menus/`: menus
3. `tabs/`: tabs
4. `state/`: state
5. `platform/`: interfaces

## Threads
"""


@pytest.mark.parametrize(
    "path, text, expected",
    [
        ("tabs/close.cpp", '#include "desktop/menus/actions.h"\n', "not below desktop/tabs/"),
        ("menus/actions.cpp", '#include "desktop/menus/x.h"\n#include "desktop/tabs/close.h"\n', None),
        ("launcher/main.cpp", '#include "desktop/platform/gtk/windows.h"\n', None),
        ("tabs/create.cpp", '#include "desktop/platform/gtk/windows.h"\n', "platform backend"),
        ("state/shell.h", '#  include "desktop/state/locked.h"\n#include "desktop/tabs/create.h"\n', "not below"),
        ("audio/capture.cpp", '#include "desktop/state/shell.h"\n', "desktop/audio/ is not in the layer order"),
        ("tabs/header.cpp", '#include "desktop/assets/header_js.h"\n#include "desktop/calls/offer.h"\n',
         "desktop/calls/, which is not in the layer order"),
    ],
)
def test_an_include_of_a_folder_above_or_unlisted_is_found(tmp_path, path, text, expected):
    (tmp_path / "docs").mkdir()
    (tmp_path / "docs" / "desktop-architecture.md").write_text(DOC)
    source = tmp_path / "desktop" / path
    source.parent.mkdir(parents=True)
    source.write_text(text)
    found = violations(tmp_path)
    if expected is None:
        assert found == []
    else:
        assert len(found) == 1 and expected in found[0], found
