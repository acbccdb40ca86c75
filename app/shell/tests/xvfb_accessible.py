"""Finds the program's widgets through the accessibility bus (AT-SPI), as a screen reader would.

    xvfb_accessible.py find NAME      prints "X Y", the middle of the enabled, showing button
                                      named NAME, when the whole of it lies inside every
                                      one of its ancestors (so a click there lands on it);
                                      exits 1 when there is none, 2 when it is clipped,
                                      and every command 3 when the widgets were replaced
                                      while they were read (nothing was found or pressed)
    xvfb_accessible.py press NAME     runs the button's own press action (for a button scrolled
                                      out of its view)
    xvfb_accessible.py text WORDS     exits 0 when a showing widget's name or text contains WORDS
    xvfb_accessible.py seen WORDS     the same, for a widget whose whole lies inside its view
    xvfb_accessible.py dump           prints the tree: role, states, extents and name

Qt exposes its widgets there once QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set and a session bus
runs; the names are the buttons' and labels' own texts. Curly quotes and the ellipsis are as the
program writes them.
"""
import sys

import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
ACTION = "org.a11y.atspi.Action"
TEXT = "org.a11y.atspi.Text"
PROPERTIES = "org.freedesktop.DBus.Properties"
# Bits of AT-SPI's state set.
ENABLED, SENSITIVE, SHOWING, VISIBLE = 8, 24, 25, 30
PUSH_BUTTON, TOGGLE_BUTTON, CHECK_BOX, RADIO_BUTTON, ENTRY = 43, 62, 7, 45, 61
# What a person clicks: buttons, and the fields typed into.
BUTTONS = {PUSH_BUTTON, TOGGLE_BUTTON, CHECK_BOX, RADIO_BUTTON, ENTRY}


def bus():
    address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(str(address))


class Node:
    def __init__(self, connection, name, path, parent=None):
        self.object = connection.get_object(name, path, introspect=False)
        self.connection, self.name, self.path, self.parent = connection, name, path, parent

    def get(self, interface, member, *args):
        return getattr(self.object, member)(*args, dbus_interface=interface)

    def label(self):
        return str(self.get(PROPERTIES, "Get", ACCESSIBLE, "Name"))

    def text(self):
        try:
            count = int(self.get(PROPERTIES, "Get", TEXT, "CharacterCount"))
            return str(self.get(TEXT, "GetText", 0, count))
        except dbus.DBusException:
            return ""

    def role(self):
        return int(self.get(ACCESSIBLE, "GetRole"))

    def states(self):
        low, high = self.get(ACCESSIBLE, "GetState")
        return int(low) | (int(high) << 32)

    def has(self, state):
        return bool(self.states() & (1 << state))

    def extents(self):
        try:
            x, y, w, h = self.get(COMPONENT, "GetExtents", dbus.UInt32(0))
            return int(x), int(y), int(w), int(h)
        except dbus.DBusException:
            return None

    def children(self):
        for name, path in self.get(ACCESSIBLE, "GetChildren"):
            yield Node(self.connection, str(name), str(path), self)


def walk(node, depth=0):
    yield node, depth
    # Hidden subtrees (another step, a closed sheet) are skipped whole.
    for child in node.children():
        try:
            if not child.has(SHOWING):
                continue
        except dbus.DBusException:
            continue
        yield from walk(child, depth + 1)


def programs(connection):
    root = Node(connection, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    for program in root.children():
        try:
            if program.label().startswith("pelko-host-setup"):
                yield program
        except dbus.DBusException:
            continue


def nodes(connection):
    for program in programs(connection):
        for node, depth in walk(program):
            yield node, depth


def buttons(connection, name):
    for node, _ in nodes(connection):
        if node.label() == name and node.role() in BUTTONS and node.has(ENABLED):
            yield node


def inside(inner, outer):
    return (outer[0] <= inner[0] and outer[1] <= inner[1] and
            inner[0] + inner[2] <= outer[0] + outer[2] and inner[1] + inner[3] <= outer[1] + outer[3])


def clickable(node):
    box = node.extents()
    if not box or box[2] <= 0 or box[3] <= 0:
        return None
    parent = node.parent
    while parent is not None:
        outer = parent.extents()
        if outer and outer[2] > 0 and outer[3] > 0 and not inside(box, outer):
            return None
        parent = parent.parent
    return box


def main():
    command = sys.argv[1]
    connection = bus()
    if command == "dump":
        for node, depth in nodes(connection):
            print("  " * depth, node.role(), hex(node.states()), node.extents(),
                  repr(node.label()), repr(node.text()[:80]))
        return 0
    if command in ("text", "seen"):
        words = sys.argv[2]
        for node, _ in nodes(connection):
            # A label's name is its text; a field's text is its own.
            if words in node.label() or (node.role() == ENTRY and words in node.text()):
                if command == "text" or clickable(node):
                    return 0
        return 1
    name = sys.argv[2]
    found = list(buttons(connection, name))
    if not found:
        return 1
    if command == "find":
        for node in found:
            box = clickable(node)
            if box:
                print(box[0] + box[2] // 2, box[1] + box[3] // 2)
                return 0
        return 2
    if command == "press":
        node = found[0]
        actions = node.get(ACTION, "GetActions")
        for index, action in enumerate(actions):
            if str(action[0]) in ("Press", "press", "Toggle", "toggle"):
                node.get(ACTION, "DoAction", dbus.Int32(index))
                return 0
        node.get(ACTION, "DoAction", dbus.Int32(0))
        return 0
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except dbus.DBusException as error:
        # The tree changed while it was read (a redraw replaced its widgets): neither found nor
        # missing, nor pressed; the caller asks again.
        print(error, file=sys.stderr)
        sys.exit(3)
