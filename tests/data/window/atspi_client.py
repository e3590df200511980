#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A small AT-SPI client for the accessibility tests: finds the application with the given
# process id, prints the stage's published objects (those with an "id" attribute) and performs
# the requested actions. Exit 77 with a "SKIP:" line when AT-SPI cannot be used here.
#
# Usage: atspi_client.py PID COMMAND...
#   tree               one line per object: id, parent id, role, name, states, actions, extents, value
#   press:ID           performs the object's first action
#   set:ID:VALUE       sets the object's value (ID may hold ":")
#   wait:NAME          walks the tree until an object of that name shows (10 s at most)
#   gone:NAME          walks the tree until no object has that name (10 s at most)
#   widgets:TITLE      one line per object of the window titled TITLE (waiting for it up to 10 s):
#                      role, name, states, value, text
#   click:TITLE:NAME   performs the first action of the first object named NAME in that window
#   action:ID|NAME     performs the object's action of that name
#   listen:EVENT       from now on records events of that type ("object:state-changed:checked")
#   heard:ID|EVENT     waits (10 s at most) until an event of that type came from the object
#   waitstate:ID|STATE waits (10 s at most) until the object shows the state
#   select:ID|INDEX    selects the list's child at the index
#   selection:ID|NAMES waits (10 s at most) until the list's selected children are NAMES (comma-separated)
import sys
import time

SKIP = 77
FIND_APP_SECONDS = 20
WAIT_SECONDS = 10

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except Exception as e:  # the bindings are missing
    print("SKIP: AT-SPI bindings unavailable: %s" % e)
    sys.exit(SKIP)


def find_app(pid):
    try:
        desktop = Atspi.get_desktop(0)
        desktop.get_child_count()
    except Exception as e:
        print("SKIP: the accessibility bus cannot be reached: %s" % e)
        sys.exit(SKIP)
    end = time.monotonic() + FIND_APP_SECONDS
    while time.monotonic() < end:
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def object_id(acc):
    try:
        return acc.get_attributes().get("id")
    except Exception:
        return None


def walk(acc, depth=0):
    """Yields every object below acc, depth first, in child order."""
    if depth > 64:
        return
    try:
        n = acc.get_child_count()
    except Exception:
        return
    for i in range(n):
        child = acc.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from walk(child, depth + 1)


def published(app):
    return [acc for acc in walk(app) if object_id(acc)]


def describe(acc):
    parent = acc.get_parent()
    parent_id = object_id(parent) if parent is not None else None
    states = sorted(s.value_nick for s in acc.get_state_set().get_states())
    actions = []
    action = acc.get_action_iface()
    if action is not None:
        actions = [action.get_action_name(i) for i in range(action.get_n_actions())]
    extents = "-"
    component = acc.get_component_iface()
    if component is not None:
        r = component.get_extents(Atspi.CoordType.WINDOW)
        extents = "%d,%d,%d,%d" % (r.x, r.y, r.width, r.height)
    value = "-"
    v = acc.get_value_iface()
    if v is not None:
        value = "%g/%g..%g" % (v.get_current_value(), v.get_minimum_value(), v.get_maximum_value())
    return "node %s parent=%s role=%s name=%s states=%s actions=%s extents=%s value=%s" % (
        object_id(acc),
        parent_id or "-",
        acc.get_role_name().replace(" ", "_"),
        acc.get_name(),
        ",".join(states),
        ",".join(actions) or "-",
        extents,
        value,
    )


def by_id(app, wanted):
    for acc in published(app):
        if object_id(acc) == wanted:
            return acc
    return None


def wait_for(app, name, present):
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end:
        names = [acc.get_name() for acc in published(app)]
        if (name in names) == present:
            return True
        time.sleep(0.2)
    return False


def window_named(app, title):
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end:
        for i in range(app.get_child_count()):
            window = app.get_child_at_index(i)
            try:
                if window is not None and window.get_name() == title:
                    return window
            except Exception:
                pass
        time.sleep(0.2)
    return None


def describe_widget(acc):
    states = sorted(s.value_nick for s in acc.get_state_set().get_states())
    value = "-"
    v = acc.get_value_iface()
    if v is not None:
        value = "%g/%g..%g" % (v.get_current_value(), v.get_minimum_value(), v.get_maximum_value())
    text = "-"
    t = acc.get_text_iface()
    if t is not None and acc.get_role_name() in ("text", "entry", "password text"):
        text = t.get_text(0, t.get_character_count())
    return "widget role=%s name=%s states=%s value=%s text=%s" % (
        acc.get_role_name().replace(" ", "_"),
        acc.get_name(),
        ",".join(states),
        value,
        text,
    )


heard_events = []


def on_event(event):
    try:
        heard_events.append((event.type, object_id(event.source), event.detail1))
    except Exception:
        pass


def pump(seconds):
    """Runs the main context for a while, so that events arrive."""
    from gi.repository import GLib

    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def states_of(acc):
    return [s.value_nick for s in acc.get_state_set().get_states()]


def selected_names(acc):
    sel = acc.get_selection_iface()
    if sel is None:
        return None
    return [sel.get_selected_child(i).get_name() for i in range(sel.get_n_selected_children())]


def wait_until(check):
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end:
        if check():
            return True
        pump(0.2)
    return False


listener = None


def main():
    pid = int(sys.argv[1])
    app = find_app(pid)
    if app is None:
        print("no application with process id %d" % pid)
        return 1
    status = 0
    for command in sys.argv[2:]:
        if command == "tree":
            for acc in published(app):
                print(describe(acc))
        elif command.startswith("press:"):
            target = command[len("press:"):]
            acc = by_id(app, target)
            ok = acc is not None and acc.get_action_iface().do_action(0)
            print("pressed %s %s" % (target, "ok" if ok else "refused"))
        elif command.startswith("set:"):
            target, value = command[len("set:"):].rsplit(":", 1)
            acc = by_id(app, target)
            ok = acc is not None and acc.get_value_iface().set_current_value(float(value))
            print("set %s %s" % (target, "ok" if ok else "refused"))
        elif command.startswith("widgets:"):
            window = window_named(app, command[len("widgets:"):])
            if window is None:
                print("no window %s" % command[len("widgets:"):])
                status = 1
                continue
            for acc in walk(window):
                print(describe_widget(acc))
        elif command.startswith("click:"):
            _, title, name = command.split(":", 2)
            window = window_named(app, title)
            target = None
            if window is not None:
                for acc in walk(window):
                    if acc.get_name() == name and acc.get_action_iface() is not None:
                        target = acc
                        break
            ok = target is not None and target.get_action_iface().do_action(0)
            print("clicked %s %s" % (name, "ok" if ok else "refused"))
            if not ok:
                status = 1
        elif command.startswith("action:"):
            target, name = command[len("action:"):].split("|", 1)
            acc = by_id(app, target)
            ok = False
            action = acc.get_action_iface() if acc is not None else None
            if action is not None:
                for i in range(action.get_n_actions()):
                    if action.get_action_name(i) == name:
                        ok = action.do_action(i)
            print("action %s %s %s" % (target, name, "ok" if ok else "refused"))
        elif command.startswith("listen:"):
            global listener
            listener = Atspi.EventListener.new(on_event)
            listener.register(command[len("listen:"):])
            print("listening %s" % command[len("listen:"):])
        elif command.startswith("heard:"):
            target, kind = command[len("heard:"):].split("|", 1)
            found = wait_until(lambda: any(e[0] == kind and e[1] == target for e in heard_events))
            print("heard %s %s %s" % (target, kind, "ok" if found else "timeout"))
            if not found:
                status = 1
        elif command.startswith("waitstate:"):
            target, state = command[len("waitstate:"):].split("|", 1)
            found = wait_until(lambda: by_id(app, target) is not None and state in states_of(by_id(app, target)))
            print("state %s %s %s" % (target, state, "ok" if found else "timeout"))
            if not found:
                status = 1
        elif command.startswith("select:"):
            target, index = command[len("select:"):].split("|", 1)
            acc = by_id(app, target)
            sel = acc.get_selection_iface() if acc is not None else None
            ok = sel is not None and sel.select_child(int(index))
            print("select %s %s %s" % (target, index, "ok" if ok else "refused"))
        elif command.startswith("selection:"):
            target, names = command[len("selection:"):].split("|", 1)
            wanted = [n for n in names.split(",") if n]
            found = wait_until(lambda: by_id(app, target) is not None and selected_names(by_id(app, target)) == wanted)
            acc = by_id(app, target)
            shown = selected_names(acc) if acc is not None else None
            print("selection %s %s %s" % (target, ",".join(shown or []), "ok" if found else "timeout"))
            if not found:
                status = 1
        elif command.startswith("wait:") or command.startswith("gone:"):
            name = command[5:]
            present = command.startswith("wait:")
            found = wait_for(app, name, present)
            print("%s %s %s" % (command[:4], name, "ok" if found else "timeout"))
            if not found:
                status = 1
        else:
            print("unknown command %s" % command)
            status = 2
    sys.stdout.flush()
    return status


sys.exit(main())
