"""Static checks of the built-in pages in desktop/assets.

The pages are served under a Content-Security-Policy that allows scripts only
from the shell origin, so an inline script or an inline event handler would be
silently blocked. These checks need no browser; the behaviour is exercised end
to end in the running shell. When Node.js is installed, the scripts are also
parsed and the offline page's retry rule is run against a small fake document.
"""

import html.parser
import json
import pathlib
import re
import shutil
import subprocess

import pytest

ASSETS = pathlib.Path(__file__).resolve().parents[2] / "desktop" / "assets"
PAGES = {"header.html": "header.js", "offline.html": "offline.js"}

ACTIONS = ["back", "forward", "home", "copyLink", "reload", "openInBrowser"]
TITLES = {
    "back": "Back (Ctrl+[)",
    "forward": "Forward (Ctrl+])",
    "home": "Home (Shift+Ctrl+H)",
    "copyLink": "Copy Link (Shift+Ctrl+C)",
    "reload": "Reload (Ctrl+R)",
    "openInBrowser": "Open in Browser (Shift+Ctrl+O)",
}
LABELS = {
    "back": "Back",
    "forward": "Forward",
    "home": "Home",
    "copyLink": "Copy Link",
    "reload": "Reload",
    "openInBrowser": "Open in Browser",
}
ICON_PATHS = {
    "back": [["M10 3 5 8l5 5"]],
    "forward": [["m6 3 5 5-5 5"]],
    "home": [["M2.5 8 8 3l5.5 5M4 7v6h8V7"]],
    "copyLink": [
        [
            "M6.8 9.2a2.8 2.8 0 0 0 4 0l2.2-2.2a2.8 2.8 0 0 0-4-4l-.9.9",
            "M9.2 6.8a2.8 2.8 0 0 0-4 0L3 9a2.8 2.8 0 0 0 4 4l.9-.9",
        ],
        ["m3.5 8.5 3 3 6-7"],
    ],
    "reload": [["M13 8a5 5 0 1 1-1.5-3.6M13 3v3h-3"]],
    "openInBrowser": [["M7 3H3v10h10V9M9 3h4v4M13 3 7 9"]],
}
MAC_KEY_SYMBOLS = "⌘⇧⌥⌃"
VOID = {"meta", "link", "br", "img", "input", "hr", "path", "circle", "rect", "line"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = attrs
        self.parent = parent
        self.children = []
        self.text = ""

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def ancestors(self):
        node = self.parent
        while node is not None:
            yield node
            node = node.parent

    def all_text(self):
        return self.text + "".join(c.all_text() for c in self.children)


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, dict(attrs), self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, dict(attrs), self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node.tag != tag:
            node = node.parent
        assert node is not None, f"stray end tag </{tag}>"
        self.current = node.parent

    def handle_data(self, data):
        self.current.text += data


def parse(name):
    builder = TreeBuilder()
    builder.feed((ASSETS / name).read_text(encoding="utf-8"))
    builder.close()
    return builder.root


def elements(root, tag=None):
    return [n for n in root.walk() if n.tag != "#document" and (tag is None or n.tag == tag)]


def one(root, tag):
    found = elements(root, tag)
    assert len(found) == 1, f"expected one <{tag}>, found {len(found)}"
    return found[0]


@pytest.mark.parametrize("page", sorted(PAGES))
def test_page_obeys_the_content_security_policy(page):
    root = parse(page)
    for node in elements(root):
        for name, value in node.attrs.items():
            assert not name.startswith("on"), f"inline handler {name} on <{node.tag}>"
            assert name != "nonce", f"nonce attribute on <{node.tag}>"
            if name in ("src", "href", "action", "xlink:href"):
                assert not re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:|^//", value or ""), (
                    f"<{node.tag} {name}={value!r}> leaves the shell origin"
                )
    for tag in ("link", "iframe", "object", "embed", "img", "form", "base"):
        assert not elements(root, tag), f"<{tag}> in {page}"

    scripts = elements(root, "script")
    assert [s.attrs.get("src") for s in scripts] == [PAGES[page]]
    assert scripts[0].text.strip() == "", "inline script text"
    body = one(root, "body")
    assert body.children[-1] is scripts[0], "the script is not the last element of the body"
    assert len(elements(root, "style")) == 1


@pytest.mark.parametrize("page", sorted(PAGES))
def test_page_and_script_exist_and_use_no_mac_key_symbols(page):
    assert one(parse(page), "title").text == "Tallowby"
    for name in (page, PAGES[page]):
        text = (ASSETS / name).read_text(encoding="utf-8")
        assert not any(symbol in text for symbol in MAC_KEY_SYMBOLS), name
        assert "innerHTML" not in text and "eval(" not in text, name


def test_header_buttons_actions_tooltips_and_icons():
    root = parse("header.html")
    sharing = next(n for n in elements(root, "div") if n.attrs.get("id") == "sharing")
    # The page actions; the sharing item's Stop has a test of its own.
    acting = [n for n in elements(root) if "data-action" in n.attrs and n not in elements(sharing)]
    assert [n.attrs["data-action"] for n in acting] == ACTIONS
    for button in acting:
        action = button.attrs["data-action"]
        assert button.tag == "button"
        assert button.attrs.get("type") == "button"
        assert button.attrs.get("title") == TITLES[action]
        assert button.attrs.get("aria-label") == LABELS[action]
        assert ("disabled" in button.attrs) == (action in ("back", "forward"))
        icons = [n for n in button.children if n.tag == "svg"]
        assert [[p.attrs["d"] for p in elements(svg, "path")] for svg in icons] == ICON_PATHS[action]
        assert all(svg.attrs.get("viewbox") == "0 0 16 16" for svg in icons)
    copy_icons = [svg.attrs.get("class") for svg in acting[3].children if svg.tag == "svg"]
    assert copy_icons == ["link", "copied"]


def test_header_layout_and_drag_regions():
    root = parse("header.html")
    header = one(root, "header")
    assert header.attrs.get("data-loading") == "false"
    parts = [(n.tag, n.attrs.get("class"), n.attrs.get("id")) for n in header.children]
    assert parts == [
        ("div", "group", None),
        ("span", "host", "host"),
        ("div", "spacer", None),
        ("div", "sharing", "sharing"),
        ("div", "group", None),
        ("div", "progress", None),
    ]
    host, spacer = header.children[1], header.children[2]
    assert host.all_text() == "" and not host.children
    dragging = [n for n in elements(root) if "data-drag-region" in n.attrs]
    assert dragging == [header, host, spacer]


def test_header_sharing_item_is_hidden_until_the_shell_shows_it_and_has_its_stop():
    root = parse("header.html")
    sharing = next(n for n in elements(root, "div") if n.attrs.get("id") == "sharing")
    assert "hidden" in sharing.attrs and sharing.attrs.get("role") == "status"
    assert sharing.all_text().startswith("Sharing computer audio")
    [stop] = [n for n in elements(sharing) if "data-action" in n.attrs]
    assert stop.tag == "button" and stop.attrs.get("type") == "button"
    assert stop.attrs["data-action"] == "stopAudioSharing"
    assert stop.attrs.get("title") == "Stop Sharing Computer Audio" and stop.all_text() == "Stop"
    assert "window.applyAudioSharing" in (ASSETS / "header.js").read_text(encoding="utf-8")


def test_header_script_restores_the_copy_link_tooltip_of_the_page():
    script = (ASSETS / "header.js").read_text(encoding="utf-8")
    assert f'"{TITLES["copyLink"]}"' in script
    assert '"Copied"' in script
    for name in ("header_action", "header_window", "start-dragging", "toggle-maximize"):
        assert f'"{name}"' in script, name


def test_header_sweep_animates_only_while_loading():
    style = one(parse("header.html"), "style").text
    rules = re.findall(r"([^{}]+)\{([^{}]*)\}", re.sub(r"@keyframes[^{]*\{(?:[^{}]*\{[^{}]*\})*\s*\}", "", style))
    animated = [sel.strip() for sel, body in rules if re.search(r"\banimation\b", body)]
    assert animated and all('[data-loading="true"]' in sel for sel in animated), animated


def test_offline_page_text():
    root = parse("offline.html")
    assert one(root, "h1").text == "Tallowby can't reach the server"
    assert one(root, "p").text == "Check your connection, then try again."
    button = one(root, "button")
    assert button.attrs.get("id") == "retry" and button.text == "Retry"


NODE = shutil.which("node")
needs_node = pytest.mark.skipif(NODE is None, reason="Node.js is not installed")


@needs_node
@pytest.mark.parametrize("script", sorted(PAGES.values()))
def test_script_parses(script):
    subprocess.run([NODE, "--check", str(ASSETS / script)], check=True)


OFFLINE_HARNESS = r"""
const vm = require("vm");
const fs = require("fs");
const [source, search] = [fs.readFileSync(process.argv[1], "utf8"), process.argv[2]];
let onClick = null, went = null;
const button = { addEventListener: (type, f) => { if (type === "click") onClick = f; } };
const location = { search, set href(v) { went = v; }, assign(v) { went = v; } };
const context = { URLSearchParams, document: { getElementById: (id) => id === "retry" ? button : null } };
context.window = { location };
vm.runInNewContext(source, context);
onClick();
process.stdout.write(JSON.stringify(went));
"""


@needs_node
@pytest.mark.parametrize(
    "search, target",
    [
        ("?retry=https%3A%2F%2Ftallowby.com%2Fdashboard", "https://tallowby.com/dashboard"),
        ("?retry=http://127.0.0.1:8080/x?a=1%26b=2", "http://127.0.0.1:8080/x?a=1&b=2"),
        ("", None),
        ("?retry=", None),
        ("?retry=javascript:alert(1)//https://x", None),
        ("?retry=file:///etc/passwd", None),
        ("?retry=HTTPS://tallowby.com/", None),
        ("?retry=+https://tallowby.com/", None),
        ("?retry=tallowby://localhost/offline.html", None),
    ],
)
def test_offline_retry_goes_only_to_http_locations(search, target):
    result = subprocess.run(
        [NODE, "-e", OFFLINE_HARNESS, str(ASSETS / "offline.js"), search],
        check=True, capture_output=True, text=True,
    )
    assert result.stdout == json.dumps(target)


OFFLINE_REASON_HARNESS = r"""
const vm = require("vm");
const fs = require("fs");
const [source, search] = [fs.readFileSync(process.argv[1], "utf8"), process.argv[2]];
const nodes = {retry: {addEventListener() {}}, explanation: {textContent: "Check your connection, then try again."},
               headline: {textContent: "Tallowby can't reach the server"}};
const context = { URLSearchParams, document: { getElementById: (id) => nodes[id] || null } };
context.window = { location: { search } };
vm.runInNewContext(source, context);
process.stdout.write(JSON.stringify([nodes.headline.textContent, nodes.explanation.textContent]));
"""


@needs_node
@pytest.mark.parametrize(
    "search, shown",
    [
        ("?retry=https%3A%2F%2Ftallowby.com%2F", ["Tallowby can't reach the server",
                                                  "Check your connection, then try again."]),
        ("?retry=x&reason=%3Cb%3Eaway%3C%2Fb%3E", ["Tallowby can't show this page", "<b>away</b>"]),
    ],
)
def test_offline_page_says_the_reason_it_is_given_as_text(search, shown):
    result = subprocess.run(
        [NODE, "-e", OFFLINE_REASON_HARNESS, str(ASSETS / "offline.js"), search],
        check=True, capture_output=True, text=True,
    )
    assert json.loads(result.stdout) == shown
