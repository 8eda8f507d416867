#!/usr/bin/env python3
"""A program for capture's tests that shows a plain window before its toolkit joins the
accessibility bus: GDK alone maps a window titled "Late Splash" at once; GTK, and with it the
accessibility bridge, starts only once the file named by the first argument exists. Then a
window titled "Late Probe" shows an entry whose text the program changes itself, every 1.5 s
(each change a burst of its own), with no input from anyone. Once the file named by the second
argument, if given, exists, a larger window titled "Late Notes" shows as well. The splash is
larger than "Late Probe", so that a picture of the wrong window tells."""
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib  # noqa: E402

GLib.set_prgname("LateProbe")
GLib.set_application_name("LateProbe")
start = sys.argv[1]
notes = sys.argv[2] if len(sys.argv) > 2 else None

attributes = Gdk.WindowAttr()
attributes.window_type = Gdk.WindowType.TOPLEVEL
attributes.wclass = Gdk.WindowWindowClass.INPUT_OUTPUT
attributes.x, attributes.y, attributes.width, attributes.height = 1200, 700, 500, 400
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
    window.set_default_size(300, 150)
    window.move(1200, 100)
    entry = Gtk.Entry()
    window.add(entry)
    window.show_all()
    ticks = [0]

    def tick():
        ticks[0] += 1
        entry.set_text("tick %d" % ticks[0])
        return True

    def more():
        if not os.path.exists(notes):
            return True
        other = Gtk.Window(title="Late Notes")
        other.set_default_size(600, 450)
        other.move(100, 100)
        other.add(Gtk.Label(label="Notes"))
        other.show_all()
        return False

    GLib.timeout_add(1500, tick)
    if notes:
        GLib.timeout_add(100, more)
    return False


GLib.timeout_add(100, toolkit)
GLib.MainLoop().run()
