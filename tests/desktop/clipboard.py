#!/usr/bin/env python3
"""Prints the text on the desktop's clipboard, as a program the user pastes into reads it;
nothing when it holds none."""
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "", end="")
