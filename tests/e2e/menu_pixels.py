"""Items of an open popup menu, read from its pixels: enabled, greyed or separator.

Usage:
    from menu_pixels import MenuReader

    with MenuReader(":5") as menus:                   # None means $DISPLAY
        menus.wait_for_bands(rect, timeout=5)         # -> [MenuBand(state, top, bottom), ...]
        menus.grab(rect)                              # -> Pixels
    classify_menu_bands(pixels)                       # the same, on pixels from elsewhere

The rectangle is the popup's screen rectangle (the "#32768" window: a probe in the
prefix gets it with GetWindowRect; Win32 screen coordinates are X root coordinates).
Items come top to bottom, one per item; "unknown" marks a band that fits no rule, so a
caller's comparison fails instead of guessing.

Wine 8 draws its popups flat: a one-pixel grey frame (#A6A6A6), a white background, items
17 pixels high, black text (#000000) when enabled and grey text (#808080, no embossed
shadow) when greyed, a separator as one grey line (#A6A6A6) across nearly the whole
width. The item under the pointer (or chosen with the arrow keys) is a band of the
highlight colour (#3096FA) with white text when enabled and the same grey text when
greyed. The rules below rely on contrasts, not on these exact values:
  - highlight pixel: colourful, max(R,G,B) - min(R,G,B) >= 64;
  - background: the most common other colour inside the frame;
  - ink: any other pixel whose luminance differs from the background's by >= 48;
  - a row with highlight pixels over half the inner width belongs to a highlight band:
    one item, enabled when the text inside the band reaches luminance >= 192 (white),
    greyed when it has text but none that light;
  - ink rows between blank rows form a band: a separator when it is at most 3 rows high
    and its ink runs without a gap over >= 80% of the inner width; otherwise text,
    enabled when its darkest ink has luminance < 64 (black), else greyed. A thin short
    band right below a text band (an accelerator's underline) belongs to that item.
So a highlighted item is read correctly; callers need not move the pointer off the menu,
but a pointer that moves during the grab may catch the highlight moving: hold it still.

Wine underlines accelerators ("Dienst &starten") in popups opened by mouse and by key
alike, hence the underline rule.

Relies on: x11_display.py beside it, libX11.so.6 (XGetImage of the root window; pixels
of 32 bits with byte-aligned colour masks, as Xvfb -screen 0 WxHx24 gives).
"""

import ctypes
import time
from collections import Counter
from dataclasses import dataclass

from records import MenuBand
from x11_display import XDisplay

ENABLED, GREYED, SEPARATOR, UNKNOWN = "enabled", "greyed", "separator", "unknown"

HIGHLIGHT_CHROMA = 64
INK_CONTRAST = 48
ENABLED_TEXT_MAX_LUMA = 64
HIGHLIGHTED_ENABLED_TEXT_MIN_LUMA = 192
SEPARATOR_MAX_ROWS = 3
SEPARATOR_MIN_SPAN = 0.8
HIGHLIGHT_ROW_SHARE = 0.5

POLL_INTERVAL = 0.01

_Z_PIXMAP = 2
_LSB_FIRST = 0
_ALL_PLANES = 0xFFFFFFFFFFFFFFFF


@dataclass(frozen=True)
class Pixels:
    """An RGB image: width * height pixels of three bytes, rows top to bottom."""

    width: int
    height: int
    rgb: bytes

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]


def _luma(pixel):
    r, g, b = pixel
    return (299 * r + 587 * g + 114 * b) // 1000


def _is_highlight(pixel):
    return max(pixel) - min(pixel) >= HIGHLIGHT_CHROMA


def _inner_box(pixels):
    """The rectangle inside the frame: edges peeled while they are a uniform colour
    other than the most common (background) colour of the image."""
    background = Counter(pixels.at(x, y) for y in range(pixels.height)
                         for x in range(pixels.width)).most_common(1)[0][0]
    left, top, right, bottom = 0, 0, pixels.width - 1, pixels.height - 1

    def uniform_frame(points):
        colours = {pixels.at(x, y) for x, y in points}
        return len(colours) == 1 and background not in colours

    while left < right and top < bottom:
        if uniform_frame([(x, top) for x in range(left, right + 1)]):
            top += 1
        elif uniform_frame([(x, bottom) for x in range(left, right + 1)]):
            bottom -= 1
        elif uniform_frame([(left, y) for y in range(top, bottom + 1)]):
            left += 1
        elif uniform_frame([(right, y) for y in range(top, bottom + 1)]):
            right -= 1
        else:
            break
    return left, top, right, bottom


def classify_menu_bands(pixels):
    """The items of a popup menu in pixels (its window, frame included), top to bottom."""
    left, top, right, bottom = _inner_box(pixels)
    width = right - left + 1
    plain = Counter(p for y in range(top, bottom + 1) for x in range(left, right + 1)
                    if not _is_highlight(p := pixels.at(x, y)))
    background_luma = _luma(plain.most_common(1)[0][0]) if plain else 255

    rows = []  # per row: ("highlight", text lumas) | ("ink", ink xs, lumas) | ("blank",)
    for y in range(top, bottom + 1):
        row = [pixels.at(x, y) for x in range(left, right + 1)]
        lit = [i for i, p in enumerate(row) if _is_highlight(p)]
        if len(lit) > HIGHLIGHT_ROW_SHARE * width:
            inside = row[lit[0]:lit[-1] + 1]
            rows.append(("highlight", [_luma(p) for p in inside if not _is_highlight(p)]))
            continue
        ink = [(i, _luma(p)) for i, p in enumerate(row)
               if not _is_highlight(p) and abs(_luma(p) - background_luma) >= INK_CONTRAST]
        rows.append(("ink", ink) if ink else ("blank",))

    runs = []  # (kind, first row index, last row index)
    for index, row in enumerate(rows):
        if runs and runs[-1][0] == row[0] and runs[-1][2] == index - 1:
            runs[-1] = (row[0], runs[-1][1], index)
        else:
            runs.append((row[0], index, index))

    bands = []
    for kind, first, last in runs:
        if kind == "blank":
            continue
        if kind == "highlight":
            lumas = [luma for i in range(first, last + 1) for luma in rows[i][1]]
            if not lumas:
                state = UNKNOWN
            elif max(lumas) >= HIGHLIGHTED_ENABLED_TEXT_MIN_LUMA:
                state = ENABLED
            else:
                state = GREYED
            bands.append(MenuBand(state, top + first, top + last))
            continue
        ink = [point for i in range(first, last + 1) for point in rows[i][1]]
        xs = {x for x, _ in ink}
        span = max(xs) - min(xs) + 1
        thin = last - first + 1 <= SEPARATOR_MAX_ROWS
        if thin and span >= SEPARATOR_MIN_SPAN * width and len(xs) == span:
            bands.append(MenuBand(SEPARATOR, top + first, top + last))
        elif thin and bands and bands[-1].state in (ENABLED, GREYED) \
                and first - (bands[-1].bottom - top) <= SEPARATOR_MAX_ROWS:
            previous = bands.pop()  # an underline under the previous item's text
            bands.append(MenuBand(previous.state, previous.top, top + last))
        else:
            darkest = min(luma for _, luma in ink)
            state = ENABLED if darkest < ENABLED_TEXT_MAX_LUMA else GREYED
            bands.append(MenuBand(state, top + first, top + last))
    return bands


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


def _shift_of(mask):
    return (mask & -mask).bit_length() - 1


class MenuReader:
    """Grabs screen rectangles of one display and reads popup menus in them."""

    def __init__(self, display=None):
        self._connection = XDisplay(display)
        x11 = self._connection.x11
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]

    def grab(self, rect):
        """The pixels of rect = (x, y, width, height) on the root window."""
        x, y, width, height = rect
        x11 = self._connection.x11
        image = x11.XGetImage(self._connection.handle, self._connection.root(), x, y, width,
                              height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            self._connection.check()
            raise RuntimeError(f"XGetImage failed for {rect} (outside the screen?)")
        try:
            info = image.contents
            shifts = [_shift_of(m) for m in (info.red_mask, info.green_mask, info.blue_mask)]
            if info.bits_per_pixel != 32 or info.byte_order != _LSB_FIRST or any(
                    shift % 8 for shift in shifts):
                raise RuntimeError(f"unsupported screen format: {info.bits_per_pixel} bits, "
                                   f"byte order {info.byte_order}, shifts {shifts}")
            raw = ctypes.string_at(info.data, info.bytes_per_line * height)
            rgb = bytearray(3 * width * height)
            for row in range(height):
                words = raw[row * info.bytes_per_line:][:4 * width]
                start, end = 3 * width * row, 3 * width * (row + 1)
                for channel, shift in enumerate(shifts):
                    rgb[start + channel:end:3] = words[shift // 8::4]
            return Pixels(width, height, bytes(rgb))
        finally:
            x11.XDestroyImage(image)

    def wait_for_bands(self, rect, timeout):
        """The items in rect = (x, y, width, height), top to bottom, with the screen rows each
        takes, once two grabs in a row show the same pixels with at least one item (a menu is
        mapped before it is painted); None when the timeout (seconds) passed."""
        deadline = time.monotonic() + timeout
        previous = None
        while True:
            pixels = self.grab(rect)
            if pixels == previous:
                bands = classify_menu_bands(pixels)
                if bands:
                    return [MenuBand(b.state, b.top + rect[1], b.bottom + rect[1]) for b in bands]
            if time.monotonic() >= deadline:
                return None
            previous = pixels
            time.sleep(POLL_INTERVAL)

    def close(self):
        self._connection.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
