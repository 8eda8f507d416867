#!/usr/bin/env python3
"""Listens as a screen reader does: prints one line per window activation and per focus that an
element takes, as they come, tab-separated: the event's type, the process id of its
application, and the role and name of the element it comes from. The first line, "ready", says
that the listeners are registered. Ends when its standard input closes."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def heard(event):
    if event.type.startswith("object:state-changed:focused") and not event.detail1:
        return  # a focus that leaves says nothing
    try:
        source = event.source
        print(f"{event.type}\t{source.get_process_id()}\t{source.get_role_name()}\t{clean(source.get_name())}",
              flush=True)
    except GLib.Error:
        pass  # an element that went away before it could be asked


def closed(*_):
    Atspi.event_quit()
    return False


listener = Atspi.EventListener.new(heard)
for kind in ("window:activate", "object:state-changed:focused"):
    listener.register(kind)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_ERR, closed)
print("ready", flush=True)
Atspi.event_main()
