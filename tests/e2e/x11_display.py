"""A connection to an X display through libX11 (ctypes), shared by the screen readers.

Usage:
    from x11_display import XDisplay, XConnectionLost
    with XDisplay(":5") as display:     # None means $DISPLAY
        display.handle                  # the Display* for other X libraries' calls
        display.x11                     # libX11, its signatures declared
        display.check()                 # raises XConnectionLost once the server went away

Xlib's default handlers end the whole process on any X error, and on a lost server
connection, without unwinding: a test harness would leave its Xvfb, wineserver and temp
folder behind. Here both are replaced for the process: errors are recorded and the
calls' results say they failed (NULL images and the like), and a lost connection marks
its XDisplay, whose check() then raises. Needs libX11 1.7 or later (Debian 12 has 1.8).

Relies on libX11.so.6 only (package libx11-6).
"""

import ctypes

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_IO_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_IO_ERROR_EXIT_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class XConnectionLost(RuntimeError):
    pass


# Kept alive for the process: libX11 calls them through these pointers.
_quiet_error = _ERROR_HANDLER(lambda display, event: 0)
_quiet_io_error = _IO_ERROR_HANDLER(lambda display: 0)
_x11 = None


def _load_x11():
    global _x11
    if _x11 is None:
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetIOErrorHandler.argtypes = [_IO_ERROR_HANDLER]
        x11.XSetIOErrorHandler.restype = ctypes.c_void_p
        x11.XSetIOErrorExitHandler.argtypes = [ctypes.c_void_p, _IO_ERROR_EXIT_HANDLER,
                                               ctypes.c_void_p]
        x11.XSetErrorHandler(_quiet_error)
        x11.XSetIOErrorHandler(_quiet_io_error)
        _x11 = x11
    return _x11


class XDisplay:
    """An open display; closed by close() or at the end of a with block."""

    def __init__(self, name=None):
        self.x11 = _load_x11()
        self.name = name
        self.lost = False
        encoded = name.encode() if isinstance(name, str) else name
        self.handle = self.x11.XOpenDisplay(encoded)
        if not self.handle:
            raise XConnectionLost(f"cannot open X display {name!r}")
        # Returning from this handler keeps the process alive; the display stays unusable.
        self._on_lost = _IO_ERROR_EXIT_HANDLER(lambda display, data: self._mark_lost())
        self.x11.XSetIOErrorExitHandler(self.handle, self._on_lost, None)

    def _mark_lost(self):
        self.lost = True

    def check(self):
        if self.lost:
            raise XConnectionLost(f"the X server {self.name!r} went away")

    def root(self):
        return self.x11.XDefaultRootWindow(self.handle)

    def close(self):
        if self.handle:
            self.x11.XCloseDisplay(self.handle)
            self.handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
