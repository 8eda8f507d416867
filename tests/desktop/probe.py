#!/usr/bin/env python3
"""A GTK 3 window for capture's tests: a "Save" button, a name entry and a password entry.
The name entry has the focus at first, so that one Tab moves it into the password entry.
Once shown it writes the screen centres of its three controls to the file named by its
first argument, one "name x y" line each."""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

# Before GTK starts, so that its window class is the program name too.
GLib.set_prgname("CaptureProbe")
GLib.set_application_name("CaptureProbe")
from gi.repository import Gtk  # noqa: E402
out = sys.argv[1]


def centre(widget):
    origin = widget.get_toplevel().get_window().get_origin()
    x, y = widget.translate_coordinates(widget.get_toplevel(), 0, 0)
    allocation = widget.get_allocation()
    return origin[1] + x + allocation.width // 2, origin[2] + y + allocation.height // 2


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title="Capture Probe")
    window.set_default_size(400, 300)
    window.move(100, 100)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
    save = Gtk.Button(label="Save")
    name = Gtk.Entry(placeholder_text="Name")
    password = Gtk.Entry(placeholder_text="Password", visibility=False)
    for widget in (save, name, password):
        box.pack_start(widget, False, False, 0)
    window.add(box)
    window.show_all()
    name.grab_focus()

    def report():
        lines = [f"{label} {x} {y}\n" for label, (x, y) in
                 (("save", centre(save)), ("name", centre(name)), ("password", centre(password)))]
        with open(out + ".part", "w") as f:
            f.writelines(lines)
        os.rename(out + ".part", out)
        return False

    GLib.timeout_add(300, report)


app = Gtk.Application(application_id="org.revedozovez.CaptureProbe")
app.connect("activate", activate)
app.run([])
