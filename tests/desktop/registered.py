#!/usr/bin/env python3
"""Prints the events that the desktop's accessibility registry lists as listened to, one per
line, as the registry names them ("Object:StateChanged:Focused"). An application asks the
registry once, as it joins the accessibility bus, which events anyone listens to, and never sends
the others (until a listener registers later): a test starts it once its listener is listed. A
listener's registration may still be on its way when libatspi's register() has returned, which
gives up waiting after 0.8 s."""
import os

from gi.repository import Gio, GLib


def listed():
    address = os.environ.get("AT_SPI_BUS_ADDRESS") or Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
        Gio.DBusCallFlags.NONE, -1).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    try:
        events = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                               "GetRegisteredEvents", None, GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE,
                               -1).unpack()[0]
    finally:
        bus.close_sync()
    return {event for _, event in events}


if __name__ == "__main__":
    print("\n".join(sorted(listed())))
