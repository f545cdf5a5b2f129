# A desktop portal with global shortcuts only, for tests, on the bus of
# DBUS_SESSION_BUS_ADDRESS. Its control interface (org.kavo.FakePortal) presses and
# releases a bound shortcut, answers what is bound, and sets the answer code of the
# next bind (1: the user cancelled).
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.GlobalShortcuts"


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal
        self.shortcuts = []

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.closed += 1
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.sessions = {}
        self.created = 0
        self.closed = 0
        self.next_code = 0

    def answer(self, sender, token, code, results):
        path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
        request = Request(self.bus, path)

        def send():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        if iface == IFACE and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        path = "%s/session/%s/%s" % (PATH, sender_part(sender), options["session_handle_token"])
        self.sessions[path] = Session(self.bus, path, self)
        self.created += 1
        return self.answer(sender, options["handle_token"], 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(IFACE, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        code, self.next_code = self.next_code, 0
        bound = []
        if code == 0 and str(session) in self.sessions:
            listed = []
            for sid, props in shortcuts:
                trigger = str(props.get("preferred_trigger", ""))
                bound.append({"id": str(sid), "description": str(props.get("description", "")), "trigger": trigger})
                listed.append((sid, {"description": props.get("description", ""),
                                     "trigger_description": dbus.String(trigger or "unset")}))
            self.sessions[str(session)].shortcuts = bound
            results = {"shortcuts": dbus.Array(listed, signature="(sa{sv})")}
        else:
            results = {}
        return self.answer(sender, options["handle_token"], code, results)

    @dbus.service.signal(IFACE, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(IFACE, signature="osta{sv}")
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    def emit(self, shortcut, active):
        for path, session in self.sessions.items():
            if any(s["id"] == shortcut for s in session.shortcuts):
                signal = self.Activated if active else self.Deactivated
                signal(dbus.ObjectPath(path), shortcut, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))
                return True
        return False

    @dbus.service.method("org.kavo.FakePortal", in_signature="s", out_signature="b")
    def Press(self, shortcut):
        return self.emit(shortcut, True)

    @dbus.service.method("org.kavo.FakePortal", in_signature="s", out_signature="b")
    def Release(self, shortcut):
        return self.emit(shortcut, False)

    @dbus.service.method("org.kavo.FakePortal", in_signature="u", out_signature="")
    def RefuseNextBind(self, code):
        self.next_code = int(code)

    @dbus.service.method("org.kavo.FakePortal", in_signature="", out_signature="s")
    def State(self):
        return json.dumps({"created": self.created, "closed": self.closed,
                           "sessions": [s.shortcuts for s in self.sessions.values()]})


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
