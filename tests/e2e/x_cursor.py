"""Which mouse cursor the X server shows: read from outside a running Wine program.

Usage:
    from x_cursor import CursorReader, cursor_reader

    with CursorReader(":5") as cursors:       # display name; None means $DISPLAY
        cursors.current()                     # -> "wait" | "progress" | "arrow" | "other"
        cursors.snapshot()                    # -> CursorImage: the raw facts, for a report
    cursor_reader(":5").current()             # the same, the reader kept per display

A program under Wine cannot be asked for its cursor from another Windows process, but
the X server knows which cursor it shows: XFixesGetCursorImage (libXfixes) hands out its
image. Wine 8 maps the system cursors onto the X cursor theme by name (winex11's table:
IDC_WAIT -> "watch", then "wait"; IDC_ARROW -> "left_ptr"; IDC_APPSTARTING ->
"left_ptr_watch"), loaded with libXcursor's XcursorLibraryLoadCursor. A theme cursor of
one image keeps its name (XFixes reports "left_ptr"); an animated one (Adwaita's watch:
60 frames, 16 ms each) is an X animated cursor whose frames carry no name, and
XFixesGetCursorImage gives whichever frame is up. So a cursor is recognised by its name
when it has one, and otherwise by its exact image (size, hot spot, ARGB pixels) among all
frames of the theme's cursors of that name, loaded here with the same library and the
same theme lookup that Wine uses.

Relies on: x11_display.py beside it, libX11.so.6, libXfixes.so.3 (XFixes 2 or later for
the name), libXcursor.so.1 and a cursor theme that has the names (adwaita-icon-theme,
reached through the "default" theme; libXcursor falls back to it even for an unknown
XCURSOR_THEME). The program's XCURSOR_SIZE may differ from the reader's, as frames of
all common sizes are loaded (tried with 48). Where no theme has the name, Wine falls back
to a core font cursor (XC_watch, XC_left_ptr) or converts its own cursor resources: that
reads as "other" (not tried here; snapshot() shows what is up).

The pointer must be over the program's window: the X server shows the cursor of the
window under the pointer (over the bare root window it is X's default cursor, "other").
"""

import ctypes
from array import array
from dataclasses import dataclass

from x11_display import XDisplay

# Role -> names Wine asks the theme for (winex11 mouse.c), plus the theme's own aliases.
DEFAULT_ROLES = {
    "wait": ("watch", "wait"),
    "progress": ("left_ptr_watch", "progress"),
    "arrow": ("left_ptr", "default", "arrow"),
}
OTHER = "other"

# Theme files hold several sizes; XcursorLibraryLoadImages picks the nearest one, so
# asking for each of these covers whatever XCURSOR_SIZE the program ran with.
THEME_SIZES = (16, 24, 32, 48, 64, 96)


class _XFixesCursorImage(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_short),
        ("y", ctypes.c_short),
        ("width", ctypes.c_ushort),
        ("height", ctypes.c_ushort),
        ("xhot", ctypes.c_ushort),
        ("yhot", ctypes.c_ushort),
        ("cursor_serial", ctypes.c_ulong),
        ("pixels", ctypes.POINTER(ctypes.c_ulong)),  # one ARGB value in each long
        ("atom", ctypes.c_ulong),
        ("name", ctypes.c_char_p),
    ]


class _XcursorImage(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint),
        ("size", ctypes.c_uint),
        ("width", ctypes.c_uint),
        ("height", ctypes.c_uint),
        ("xhot", ctypes.c_uint),
        ("yhot", ctypes.c_uint),
        ("delay", ctypes.c_uint),
        ("pixels", ctypes.POINTER(ctypes.c_uint32)),
    ]


class _XcursorImages(ctypes.Structure):
    _fields_ = [
        ("nimage", ctypes.c_int),
        ("images", ctypes.POINTER(ctypes.POINTER(_XcursorImage))),
        ("name", ctypes.c_char_p),
    ]


def _load_libraries():
    xfixes = ctypes.CDLL("libXfixes.so.3")
    xcursor = ctypes.CDLL("libXcursor.so.1")
    xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 2
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 2
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    xcursor.XcursorGetTheme.restype = ctypes.c_char_p
    xcursor.XcursorGetTheme.argtypes = [ctypes.c_void_p]
    xcursor.XcursorLibraryLoadImages.restype = ctypes.POINTER(_XcursorImages)
    xcursor.XcursorLibraryLoadImages.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    xcursor.XcursorImagesDestroy.argtypes = [ctypes.POINTER(_XcursorImages)]
    return xfixes, xcursor


@dataclass(frozen=True)
class CursorImage:
    """The cursor the X server shows, as XFixes reports it."""

    name: str  # "" for unnamed cursors, among them every frame of an animated one
    width: int
    height: int
    xhot: int
    yhot: int
    serial: int  # X's cursor serial: each frame of an animated cursor has its own
    pointer: tuple  # (x, y) of the pointer on the root window
    pixels: bytes  # width * height ARGB values, 32 bits each, premultiplied

    def key(self):
        return (self.width, self.height, self.xhot, self.yhot, self.pixels)


class CursorReader:
    """One display connection, and the theme's frames of each role, loaded once."""

    def __init__(self, display=None, roles=None, theme=None):
        """display: an X display name such as ":5" (None: $DISPLAY). roles: role -> cursor
        names (default DEFAULT_ROLES). theme: a cursor theme name (None: the one libXcursor
        finds for this display, as Wine does)."""
        self._xfixes, self._xcursor = _load_libraries()
        self._connection = XDisplay(display)
        self._display = self._connection.handle
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self._xfixes.XFixesQueryExtension(
            self._display, ctypes.byref(event_base), ctypes.byref(error_base)
        ):
            self.close()
            raise RuntimeError("the X server has no XFixes extension")
        # The client must announce the version it speaks before asking for cursor names.
        major, minor = ctypes.c_int(6), ctypes.c_int(0)
        self._xfixes.XFixesQueryVersion(self._display, ctypes.byref(major), ctypes.byref(minor))
        self._roles = dict(roles or DEFAULT_ROLES)
        if theme is None:
            theme = self._xcursor.XcursorGetTheme(self._display)
        elif isinstance(theme, str):
            theme = theme.encode()
        self._role_of_name = {}
        self._role_of_image = {}
        self.frames = {}  # role -> number of distinct theme images known for it
        for role, names in self._roles.items():
            for cursor_name in names:
                self._role_of_name.setdefault(cursor_name, role)
                for size in THEME_SIZES:
                    for image_key in self._theme_images(cursor_name, theme, size):
                        self._role_of_image.setdefault(image_key, role)
            self.frames[role] = sum(1 for r in self._role_of_image.values() if r == role)
        if not self._role_of_image:
            self.close()
            raise RuntimeError(f"no cursor theme images found (theme {theme!r})")

    def _theme_images(self, cursor_name, theme, size):
        images = self._xcursor.XcursorLibraryLoadImages(cursor_name.encode(), theme, size)
        if not images:
            return []
        try:
            keys = []
            for i in range(images.contents.nimage):
                image = images.contents.images[i].contents
                count = image.width * image.height
                pixels = ctypes.string_at(image.pixels, 4 * count)
                keys.append((image.width, image.height, image.xhot, image.yhot, pixels))
            return keys
        finally:
            self._xcursor.XcursorImagesDestroy(images)

    def snapshot(self):
        """The cursor that is up now, with its name, hot spot and pixels."""
        image = self._xfixes.XFixesGetCursorImage(self._display)
        if not image:
            self._connection.check()
            raise RuntimeError("XFixesGetCursorImage failed")
        try:
            cursor = image.contents
            count = cursor.width * cursor.height
            longs = (ctypes.c_ulong * count).from_address(ctypes.addressof(cursor.pixels.contents))
            pixels = array("I", (value & 0xFFFFFFFF for value in longs)).tobytes()
            return CursorImage(
                name=(cursor.name or b"").decode("latin-1"),
                width=cursor.width,
                height=cursor.height,
                xhot=cursor.xhot,
                yhot=cursor.yhot,
                serial=cursor.cursor_serial,
                pointer=(cursor.x, cursor.y),
                pixels=pixels,
            )
        finally:
            self._connection.x11.XFree(image)

    def role_of(self, image):
        """The role of a CursorImage: by its name, else by its exact image, else OTHER."""
        if image.name:
            return self._role_of_name.get(image.name, OTHER)
        return self._role_of_image.get(image.key(), OTHER)

    def current(self):
        """The role of the cursor that is up now: a key of the roles, or "other"."""
        return self.role_of(self.snapshot())

    def close(self):
        self._connection.close()
        self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_readers = {}


def cursor_reader(display=None):
    """One CursorReader per display, kept for later calls: loading the theme takes a few
    hundred milliseconds."""
    if display not in _readers:
        _readers[display] = CursorReader(display)
    return _readers[display]
