#!/usr/bin/env python3
"""Walks the accessibility tree of the application whose process id is the first argument, as
a screen reader sees it over AT-SPI, and prints one line per element:
depth, role, name, description and states (comma-separated), tab-separated.
Prints nothing when no application of that process is registered."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# An application on a loaded machine may answer later than libatspi's 0.8 s, and a call that gave
# up would end the walk halfway, printing part of the tree: wait as long as a test's step may.
Atspi.set_timeout(90_000, 90_000)

pid = int(sys.argv[1])


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def walk(element, depth):
    states = element.get_state_set().get_states()
    names = ",".join(sorted(state.value_nick for state in states))
    print(f"{depth}\t{element.get_role_name()}\t{clean(element.get_name())}\t"
          f"{clean(element.get_description())}\t{names}")
    for index in range(element.get_child_count()):
        child = element.get_child_at_index(index)
        if child is not None:
            walk(child, depth + 1)


desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(index)
    try:
        if application is not None and application.get_process_id() == pid:
            walk(application, 0)
    except gi.repository.GLib.Error:
        pass  # an application that went away while we looked
