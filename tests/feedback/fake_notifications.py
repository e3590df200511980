# SPDX-License-Identifier: GPL-3.0-or-later
# A desktop notification service for the toast tests, on the session bus of the test: it takes
# the name org.freedesktop.Notifications, prints "ready" once it owns it, prints one line per
# Notify call ("notify <returned id> <replaces id> <summary>|<body>|<actions>|<hint names>"), and
# on the input line "invoke <id>" emits ActionInvoked(id, "default").
import sys
from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""

state = {"next": 0, "connection": None}


def call(connection, sender, path, interface, method, params, invocation):
    if method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "tests", "1", "1.2")))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        if replaces:
            nid = replaces
        else:
            state["next"] += 1
            nid = state["next"]
        print("notify %d %d %s|%s|%s|%s" % (nid, replaces, summary, body, ",".join(actions),
                                            ",".join(sorted(hints.keys()))), flush=True)
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    else:
        invocation.return_value(None)


def line_ready(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if len(words) == 2 and words[0] == "invoke":
        state["connection"].emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                        "ActionInvoked", GLib.Variant("(us)", (int(words[1]), "default")))
        state["connection"].flush_sync(None)
    return True


def acquired(connection, name):
    print("ready", flush=True)


def bus_ready(connection, name):
    state["connection"] = connection
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object("/org/freedesktop/Notifications", info.interfaces[0], call, None, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, bus_ready,
                 acquired, lambda *a: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, line_ready)
GLib.timeout_add_seconds(120, loop.quit)
loop.run()
