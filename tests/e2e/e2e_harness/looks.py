"""What the shell's windows look like on a screenshot: the dark header bar across the top of a tab
window, light pill buttons and link-blue text lines on the service's dark pages."""

from .image import Box

HEADER_HEIGHT = 38
HEADER_BACKGROUND = (0x14, 0x14, 0x14)
HEADER_EDGE = (0x26, 0x26, 0x26)
PAGE_BACKGROUND = (0x0a, 0x0a, 0x0a)
TOLERANCE = 4

# Light buttons of the service's pages and of the offline page (#f5f5f5 on #0a0a0a).
BUTTON_LIGHT = [(0xe6, 0xff)] * 3
# Link text of the service's pages (#8ab4ff), anti-aliased on the dark background: blue well above
# red, which grey text and its anti-aliased edges (red equal to blue) never are.
LINK_BLUE = [(0x20, 0x8f), (0x30, 0xd0), (0x90, 0xff)]


def window_box(window):
    return Box(window.x, window.y, window.x + window.width, window.y + window.height)


def find_header(shot, window, search_rows=120, min_fraction=0.85):
    """The header band of a tab window: the first run of rows, starting within `search_rows` of
    the window's top, where at least `min_fraction` of the window's width has the header's
    background colour, together with its edge line when one follows. None when there is none."""
    box = window_box(window)

    def has(y, colour):
        return shot.fraction(y, colour, TOLERANCE, box.left, box.right) >= min_fraction

    top = next((y for y in range(box.top, min(box.top + search_rows, box.bottom)) if has(y, HEADER_BACKGROUND)), None)
    if top is None:
        return None
    bottom = top
    while bottom < box.bottom and has(bottom, HEADER_BACKGROUND):
        bottom += 1
    if bottom < box.bottom and has(bottom, HEADER_EDGE):
        bottom += 1
    return Box(box.left, top, box.right, bottom)


def back_button(shot, window):
    """The centre of the header's first drawing from the left (its back arrow), or None."""
    band = find_header(shot, window)
    if band is None:
        return None
    ranges = shot.colour_ranges(HEADER_BACKGROUND, 24)
    columns = []
    for y in range(band.top, band.bottom - 1):
        mask = shot.mask(shot.row(y, band.left, band.right), ranges)
        first = mask.find(b"\x00")
        if first >= 0:
            columns.append((first, y))
    if not columns:
        return None
    left = min(x for x, _ in columns)
    rows = [y for x, y in columns if x < left + 16]
    return band.left + left + 6, (min(rows) + max(rows)) // 2


def describe_rows(shot, window, rows=50):
    """The dominant colour of each of the window's first rows, for failure messages."""
    box = window_box(window)
    lines = []
    for y in range(box.top, min(box.top + rows, box.bottom)):
        row = shot.row(y, box.left, box.right)
        counts = {}
        for i in range(0, len(row), 3 * 7):
            counts[row[i:i + 3]] = counts.get(row[i:i + 3], 0) + 1
        colour, n = max(counts.items(), key=lambda item: item[1])
        lines.append("  row %d: #%s (%d%%)" % (y - box.top, colour.hex(), 100 * n // max(sum(counts.values()), 1)))
    return "\n".join(lines)


def find_buttons(shot, box, min_run=50):
    """Light pill buttons inside `box`: bands of rows with a solid light run of at least `min_run`
    pixels (text never makes such runs; a button's padding does). Rows of the button's label,
    where the run is broken by dark glyphs, are bridged."""
    return [b for b in shot.blocks(box, BUTTON_LIGHT, min_run=min_run, join_gap=24) if b.height >= 8]


def link_lines(shot, box, min_pixels=4):
    """Lines of link-blue text inside `box`, top to bottom (a line's underline joins it)."""
    return [b for b in shot.blocks(box, LINK_BLUE, min_pixels=min_pixels, join_gap=3) if b.height >= 6]


def page_box(window, header):
    """The part of a tab window below its header: the page."""
    return Box(window.x, header.bottom, window.x + window.width, window.y + window.height)


def content_box(shot, window):
    """The page part of a tab window: below the header bar when one is seen, else the whole
    window (so that a test of the page does not fail for a fault of the header)."""
    header = find_header(shot, window)
    if header is not None and abs(header.height - HEADER_HEIGHT) <= 1:
        return page_box(window, header)
    return window_box(window)


def dominant_fraction(shot, box, colour, tolerance=TOLERANCE, step=4):
    """The share of the box's pixels (every `step`-th row) that have `colour`."""
    rows = range(box.top, box.bottom, step)
    total = sum(shot.fraction(y, colour, tolerance, box.left, box.right) for y in rows)
    return total / max(len(rows), 1)


def page_buttons(shot, window):
    """The light pill buttons of the page shown in a tab window."""
    return find_buttons(shot, content_box(shot, window))


# The header's "Sharing computer audio" item: its Stop button (#5c1f1f) on the item's dark red.
SHARING_STOP = [(0x50, 0x68), (0x14, 0x2a), (0x14, 0x2a)]


def sharing_stop_button(shot, window):
    """The centre of the Stop button of the header's computer-audio item, or None while the header
    shows none."""
    band = find_header(shot, window, min_fraction=0.5)
    if band is None:
        return None
    found = [b for b in shot.blocks(band, SHARING_STOP, min_run=12, join_gap=6) if b.height >= 12]
    return found[0].center if found else None
