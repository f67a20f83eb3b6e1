#!/usr/bin/python3
"""What a screen reader is given by the running Velleaf window, read over AT-SPI.

    atspi_probe.py tree            the window's tree and the page's tree, as JSON
    atspi_probe.py keys KEY...     the same, right after xdotool has pressed KEYs

The window's tree is read through the registry, as a screen reader walks it. On GTK
before 4.14 that tree ends at the web view: GTK cannot yet bridge the page's tree,
which WebKit keeps in the web process under a bus name of its own. So the page's tree
is also read there directly (the web process's accessible root), with plain AT-SPI
calls: what a screen reader would read once the bridge exists.

Both print {window: [...], page: [...]}, each a list of {role, name, text, live, depth}
(live: the politeness of the live region a node is, if any).
The display and the session bus come from the environment.
"""

import json
import re
import subprocess
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib  # noqa: E402

APP_NAMES = ('velleaf', 'velleaf-testhost')
ACC = 'org.a11y.atspi.Accessible'
INTERESTING = ('push button', 'entry', 'password text', 'image', 'document web', 'frame', 'dialog', 'status',
               'landmark', 'filler', 'heading', 'label', 'spin button')


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                                GLib.VariantType('(s)'), 0, 5000).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)


class Node:
    """One accessible object, by bus name and object path, read with plain AT-SPI calls."""

    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def call(self, iface, method, args=None):
        return self.bus.call_sync(self.name, self.path, iface, method, args, None, 0, 3000).unpack()

    def prop(self, iface, prop):
        return self.call('org.freedesktop.DBus.Properties', 'Get', GLib.Variant('(ss)', (iface, prop)))[0]

    def role(self):
        return Atspi.role_get_name(Atspi.Role(self.call(ACC, 'GetRole')[0]))

    def label(self):
        return self.prop(ACC, 'Name')

    def attributes(self):
        return self.call(ACC, 'GetAttributes')[0]

    def text(self):
        try:
            return self.call('org.a11y.atspi.Text', 'GetText', GLib.Variant('(ii)', (0, -1)))[0].strip()
        except GLib.Error:
            return ''

    def children(self):
        return [Node(self.bus, n, p) for n, p in self.call(ACC, 'GetChildren')[0]]


def live_of(attrs):
    value = attrs.get('container-live') or attrs.get('live')
    return value if value and value != 'off' else None


def walk(node, depth, out, limit=600):
    if len(out) >= limit:
        return
    try:
        role, name, attrs = node.role(), node.label(), node.attributes()
    except GLib.Error:
        return
    text = node.text() if role not in ('frame', 'document web', 'application') else ''
    live = live_of(attrs)
    if name or (text and role != 'section') or live or role in INTERESTING:
        out.append({'role': role, 'name': name, 'text': text[:100], 'live': live, 'depth': depth})
    try:
        kids = node.children()
    except GLib.Error:
        return
    for kid in kids:
        walk(kid, depth + 1, out, limit)


def web_process_root(bus):
    names = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames',
                          None, None, 0, 5000).unpack()[0]
    for name in names:
        if 'WebProcess' not in name:
            continue
        xml = bus.call_sync(name, '/org/a11y/webkit/accessible', 'org.freedesktop.DBus.Introspectable', 'Introspect',
                            None, None, 0, 3000).unpack()[0]
        for child in re.findall(r'<node name="([^"]+)"', xml):
            return Node(bus, name, f'/org/a11y/webkit/accessible/{child}')
    return None


def window_tree():
    desktop = Atspi.get_desktop(0)
    out = []

    def visit(acc, depth):
        try:
            role, name = acc.get_role_name(), acc.get_name() or ''
        except GLib.Error:
            return
        out.append({'role': role, 'name': name, 'depth': depth})
        for i in range(acc.get_child_count()):
            visit(acc.get_child_at_index(i), depth + 1)

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or '').lower() in APP_NAMES:
            visit(app, 0)
    return out


def tree():
    bus = a11y_bus()
    root = web_process_root(bus)
    page = []
    if root is not None:
        walk(root, 0, page)
    return {'window': window_tree(), 'page': page}


def after_keys(keys):
    """The page's tree read again once xdotool has pressed KEYs and the page has had time to draw."""
    for key in keys:
        subprocess.run(['xdotool', 'key', key], check=True)
    return tree()


def main():
    Atspi.init()
    mode = sys.argv[1] if len(sys.argv) > 1 else 'tree'
    result = tree() if mode == 'tree' else after_keys(sys.argv[2:])
    print(json.dumps(result, ensure_ascii=False))


if __name__ == '__main__':
    main()
