#!/usr/bin/env python3
"""A program for capture's tests that shows a plain window before its toolkit joins the
accessibility bus: GDK alone maps a window titled "Late Splash" at once; GTK, and with it the
accessibility bridge, starts only once the file named by the first argument exists. Then a
window titled "Late Probe" shows an entry whose text the program changes itself, every 1.5 s
(each change a burst of its own), with no input from anyone."""
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib  # noqa: E402

GLib.set_prgname("LateProbe")
GLib.set_application_name("LateProbe")
start = sys.argv[1]

attributes = Gdk.WindowAttr()
attributes.window_type = Gdk.WindowType.TOPLEVEL
attributes.wclass = Gdk.WindowWindowClass.INPUT_OUTPUT
attributes.x, attributes.y, attributes.width, attributes.height = 1200, 700, 300, 200
attributes.title = "Late Splash"
attributes.wmclass_name = attributes.wmclass_class = "LateProbe"
splash = Gdk.Window.new(None, attributes, Gdk.WindowAttributesType.X | Gdk.WindowAttributesType.Y
                        | Gdk.WindowAttributesType.TITLE | Gdk.WindowAttributesType.WMCLASS)
splash.show()


def toolkit():
    if not os.path.exists(start):
        return True
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    window = Gtk.Window(title="Late Probe")
    window.move(1200, 100)
    entry = Gtk.Entry()
    window.add(entry)
    window.show_all()
    ticks = [0]

    def tick():
        ticks[0] += 1
        entry.set_text("tick %d" % ticks[0])
        return True

    GLib.timeout_add(1500, tick)
    return False


GLib.timeout_add(100, toolkit)
GLib.MainLoop().run()
