#!/usr/bin/env python3
"""Listens as a screen reader does: prints one line per window activation and per focus that an
element takes, as they come, tab-separated: the event's type, the process id of its
application, and the role and name of the element it comes from ("unheard" before the type,
process 0 and the error, when it could not be asked). The first line, "ready", says that the
registry lists the listeners, so that an application started after it sends what they hear.
Ends when its standard input closes."""
import sys
import time

import gi

import registered

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The events listened to, as the registry names them.
KINDS = {"window:activate": "Window:Activate:", "object:state-changed:focused": "Object:StateChanged:Focused"}


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def heard(event):
    if event.type.startswith("object:state-changed:focused") and not event.detail1:
        return  # a focus that leaves says nothing
    try:
        source = event.source
        print(f"{event.type}\t{source.get_process_id()}\t{source.get_role_name()}\t{clean(source.get_name())}",
              flush=True)
    except GLib.Error as error:
        # An element that went away before it could be asked: said, for a test that waited for it.
        print(f"unheard {event.type}\t0\t\t{clean(error.message)}", flush=True)


def closed(*_):
    Atspi.event_quit()
    return False


listener = Atspi.EventListener.new(heard)
for kind in KINDS:
    listener.register(kind)
while not set(KINDS.values()) <= registered.listed():
    time.sleep(0.05)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_ERR, closed)
print("ready", flush=True)
Atspi.event_main()
