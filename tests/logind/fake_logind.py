#!/usr/bin/env python3
"""A small logind, polkit and desktop screen saver on a private bus, for the lid session's tests.

Usage: fake_logind.py BUS_ADDRESS. Prints {"ready": true} once both names are owned, then reads
one JSON command per line on standard input and answers one JSON line each:
  {"set": {...}}        changes the state: LidClosed, HandleLidSwitch, LockedHint,
                        session_for_pid (whether the caller's pid has a session), polkit
                        (action -> [authorized, challenge]; a missing action is authorized),
                        hold_questions (questions that allow interaction wait unanswered),
                        brightness_fails (how many SetBrightness calls to refuse next),
                        backlights (the names SetBrightness knows, "No such device" for
                        others; null: any)
  {"answer": true}      answers every question held so far
  {"state": true}       the inhibitors (with "released" once the holder closed its descriptor),
                        the SetBrightness calls that worked ("brightness") and how many were
                        refused ("brightness_refused"), the polkit questions and the screen saver's
                        inhibitions (with "released" once UnInhibit named their cookie)
  {"sleep": true|false} emits PrepareForSleep
Ends when its standard input closes.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])

MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
USER = "org.freedesktop.login1.User"
PROPERTIES = "org.freedesktop.DBus.Properties"
OWN_SESSION = "/org/freedesktop/login1/session/_31"
DISPLAY_SESSION = "/org/freedesktop/login1/session/_32"

state = {"LidClosed": False, "HandleLidSwitch": "suspend", "LockedHint": False,
         "session_for_pid": True, "polkit": {}, "hold_questions": False, "brightness_fails": 0, "backlights": None}
inhibitors = []
brightness = []
refused = {"brightness": 0}
questions = []
held = []  # answers of the questions the user has not answered yet
screensaver = []


def caller(sender, what):
    return int(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 what, "s", [sender]))


class Manager(dbus.service.Object):
    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h", sender_keyword="sender")
    def Inhibit(self, what, who, why, mode, sender=None):
        read_end, write_end = os.pipe()
        entry = {"what": str(what), "who": str(who), "why": str(why), "mode": str(mode),
                 "uid": caller(sender, "GetConnectionUnixUser"),
                 "pid": caller(sender, "GetConnectionUnixProcessID"), "released": False}
        inhibitors.append(entry)

        def closed(fd, condition):
            entry["released"] = True
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR | GLib.IO_IN, closed)
        handle = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return handle

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(ssssuu)")
    def ListInhibitors(self):
        return [(e["what"], e["who"], e["why"], e["mode"], e["uid"], e["pid"])
                for e in inhibitors if not e["released"]]

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        if not state["session_for_pid"]:
            raise dbus.exceptions.DBusException("no session", name="org.freedesktop.login1.NoSessionForPID")
        return dbus.ObjectPath(OWN_SESSION)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetUser(self, uid):
        return dbus.ObjectPath("/org/freedesktop/login1/user/_%d" % uid)

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name == "LidClosed":
            return dbus.Boolean(state["LidClosed"])
        return dbus.String(state["HandleLidSwitch"])


class Session(dbus.service.Object):
    def __init__(self, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method(SESSION, in_signature="ssu", out_signature="")
    def SetBrightness(self, subsystem, name, value):
        if state["brightness_fails"] > 0:
            state["brightness_fails"] -= 1
            refused["brightness"] += 1
            raise dbus.exceptions.DBusException("busy", name="org.freedesktop.DBus.Error.Failed")
        if state["backlights"] is not None and str(name) not in state["backlights"]:
            refused["brightness"] += 1
            raise dbus.exceptions.DBusException("No such device", name="org.freedesktop.DBus.Error.Failed")
        brightness.append([self.path, str(subsystem), str(name), int(value)])

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.Boolean(state["LockedHint"])


class User(dbus.service.Object):
    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.Struct(("2", dbus.ObjectPath(DISPLAY_SESSION)), signature="so")


class Authority(dbus.service.Object):
    @dbus.service.method("org.freedesktop.PolicyKit1.Authority", in_signature="(sa{sv})sa{ss}us",
                         out_signature="(bba{ss})", async_callbacks=("reply", "error"))
    def CheckAuthorization(self, subject, action, details, flags, cancellation, reply, error):
        questions.append({"subject": str(subject[0]), "action": str(action), "flags": int(flags)})
        authorized, challenge = state["polkit"].get(str(action), [True, False])
        result = (dbus.Boolean(authorized), dbus.Boolean(challenge), dbus.Dictionary({}, signature="ss"))
        if state["hold_questions"] and int(flags) & 1:
            held.append(lambda: reply(result))
        else:
            reply(result)


class ScreenSaver(dbus.service.Object):
    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        screensaver.append({"application": str(application), "reason": str(reason),
                            "cookie": len(screensaver) + 7, "released": False})
        return dbus.UInt32(screensaver[-1]["cookie"])

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        for entry in screensaver:
            if entry["cookie"] == int(cookie):
                entry["released"] = True


names = [dbus.service.BusName(name, bus) for name in
         ("org.freedesktop.login1", "org.freedesktop.PolicyKit1", "org.freedesktop.ScreenSaver")]
manager = Manager(bus, "/org/freedesktop/login1")
sessions = [Session(OWN_SESSION), Session(DISPLAY_SESSION)]
user = User(bus, "/org/freedesktop/login1/user/_%d" % os.getuid())
authority = Authority(bus, "/org/freedesktop/PolicyKit1/Authority")
saver = ScreenSaver(bus, "/org/freedesktop/ScreenSaver")
loop = GLib.MainLoop()
pending = b""


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def command(line):
    request = json.loads(line)
    if "set" in request:
        state.update(request["set"])
        return {"ok": True}
    if "state" in request:
        return {"inhibitors": inhibitors, "brightness": brightness, "brightness_refused": refused["brightness"],
                "questions": questions,
                "screensaver": screensaver}
    if "answer" in request:
        while held:
            held.pop(0)()
        return {"ok": True}
    if "sleep" in request:
        manager.PrepareForSleep(bool(request["sleep"]))
        return {"ok": True}
    return {"error": "unknown command"}


def on_input(fd, condition):
    global pending
    data = os.read(fd, 65536)
    if not data:
        loop.quit()
        return False
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        answer(command(line))
    return True


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
answer({"ready": True})
loop.run()
