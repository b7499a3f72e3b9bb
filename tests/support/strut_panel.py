#!/usr/bin/env python3
"""A desktop panel for window tests: a dock window on $DISPLAY at X,Y of WIDTH x HEIGHT screen pixels that reserves
its rows at the top or the bottom of the root window (EDGE "top" or "bottom") through _NET_WM_STRUT_PARTIAL and
_NET_WM_STRUT, as task bars do. Prints "up" once the window manager manages it, then stays until it is ended.

  strut_panel.py X Y WIDTH HEIGHT EDGE
"""
import ctypes
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = Window
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                ctypes.c_int]
x11.XMapWindow.argtypes = [ctypes.c_void_p, Window]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                   ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]

class SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int), ("width_inc", ctypes.c_int),
                ("height_inc", ctypes.c_int), ("min_aspect", ctypes.c_int * 2), ("max_aspect", ctypes.c_int * 2),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int), ("win_gravity", ctypes.c_int)]


x11.XSetWMNormalHints.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(SizeHints)]

PropModeReplace = 0
XA_WINDOW = 33
# the place and size are the user's and the program's own: the window manager keeps them
PlaceAndSizeGiven = 1 | 2 | 4 | 8
XA_ATOM = 4
XA_CARDINAL = 6


def cardinals(display, window, name, type_=XA_CARDINAL):
    """The property's 32-bit values, or an empty list."""
    actual, format_ = Atom(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x11.XGetWindowProperty(display, window, x11.XInternAtom(display, name, 0), 0, 1024, 0, type_,
                              ctypes.byref(actual), ctypes.byref(format_), ctypes.byref(count), ctypes.byref(after),
                              ctypes.byref(data)) != 0 or not data.value:
        return []
    values = [ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[i] for i in range(count.value)]
    x11.XFree(data)
    return values if format_.value == 32 else []


def main():
    if len(sys.argv) != 6 or sys.argv[5] not in ("top", "bottom"):
        sys.exit(__doc__)
    x, y, width, height = (int(value) for value in sys.argv[1:5])
    top = sys.argv[5] == "top"
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("strut_panel: no display")
    root = x11.XDefaultRootWindow(display)
    before = cardinals(display, root, b"_NET_WORKAREA")[:4]
    panel = x11.XCreateSimpleWindow(display, root, x, y, width, height, 0, 0, 0x30343a)
    hints = SizeHints(flags=PlaceAndSizeGiven, x=x, y=y, width=width, height=height)
    x11.XSetWMNormalHints(display, panel, ctypes.byref(hints))
    dock = (Atom * 1)(x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE_DOCK", 0))
    x11.XChangeProperty(display, panel, x11.XInternAtom(display, b"_NET_WM_WINDOW_TYPE", 0), XA_ATOM, 32,
                        PropModeReplace, dock, 1)
    # left, right, top, bottom, then the first and last pixel of each edge's band
    root_height = x11.XDisplayHeight(display, x11.XDefaultScreen(display))
    reserved = y + height if top else root_height - y
    strut = [0, 0, reserved if top else 0, 0 if top else reserved, 0, 0, 0, 0, 0, 0, 0, 0]
    strut[8 if top else 10] = x
    strut[9 if top else 11] = x + width - 1
    values = (ctypes.c_long * 12)(*strut)
    x11.XChangeProperty(display, panel, x11.XInternAtom(display, b"_NET_WM_STRUT_PARTIAL", 0), XA_CARDINAL, 32,
                        PropModeReplace, values, 12)
    x11.XChangeProperty(display, panel, x11.XInternAtom(display, b"_NET_WM_STRUT", 0), XA_CARDINAL, 32,
                        PropModeReplace, values, 4)
    x11.XMapWindow(display, panel)
    x11.XSync(display, 0)
    # Up once the window manager manages the panel (it lists it among its clients) and has published a work area
    # with it, or, as some do not count panels there, a moment after it listed it.
    deadline = time.monotonic() + 30
    listed = None
    while time.monotonic() < deadline:
        if listed is None and panel in cardinals(display, root, b"_NET_CLIENT_LIST", XA_WINDOW):
            listed = time.monotonic()
        area = cardinals(display, root, b"_NET_WORKAREA")[:4]
        if listed is not None and ((area and area != before) or time.monotonic() > listed + 1):
            break
        time.sleep(0.05)
    print("up", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
