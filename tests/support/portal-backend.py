# A desktop-portal backend for the tests, on the session bus as
# org.freedesktop.impl.portal.desktop.vantoreltest. It always offers Access
# (without which xdg-desktop-portal offers no Screenshot) and, by its first
# argument, a Screenshot backend that behaves as told:
#   none    no Screenshot (the real xdg-desktop-portal-wlr serves it)
#   refuse  declines every request (response 2)
#   silent  never answers
#   late    answers after 2 s with a file it writes at the second argument
import sys
from gi.repository import Gio, GLib

INTERFACES = """<node>
<interface name="org.freedesktop.impl.portal.Access">
  <method name="AccessDialog">
    <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/>
    <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
</interface>
<interface name="org.freedesktop.impl.portal.Screenshot">
  <method name="Screenshot">
    <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/>
    <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
</interface>
</node>"""

mode = sys.argv[1]
late_file = sys.argv[2] if len(sys.argv) > 2 else None
held = []


def answer_late(invocation):
    with open(late_file, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    invocation.return_value(GLib.Variant("(ua{sv})", (0, {"uri": GLib.Variant("s", "file://" + late_file)})))
    # Tells the test that the answer went out (the file itself goes at once).
    open(late_file + ".answered", "wb").close()
    return GLib.SOURCE_REMOVE


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "AccessDialog":
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif mode == "refuse":
        invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
    elif mode == "silent":
        held.append(invocation)
    elif mode == "late":
        GLib.timeout_add(2000, answer_late, invocation)


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_call, None, None)
if mode != "none":
    bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[1], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.impl.portal.desktop.vantoreltest", 0, None, None)
GLib.MainLoop().run()
