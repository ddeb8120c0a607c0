#!/usr/bin/python3
"""Finds controls of a running program through its accessibility tree (AT-SPI), as a screen reader
does, so that journey tests can point and type at them with real X events instead of calling the
widgets. Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS of the session whose AT-SPI bus the program
exports its tree to (Tests/Support/DesktopSession.cpp starts one).

    a11y_tool.py find QUERY          waits for a control; prints it as one JSON line
    a11y_tool.py gone QUERY          waits until no control matches
    a11y_tool.py shot FILE.png       keeps a picture of the whole screen
    a11y_tool.py tree APP            prints what the application shows, one control a line
    a11y_tool.py past QUERY          asks each showing control for children past its last
    a11y_tool.py serve               answers those commands over loopback until ended

`serve` binds 127.0.0.1 on a free port, prints "PORT <n>" and answers one request at a time (the
accessibility bindings are not thread-safe): the request's length as a decimal line, then a JSON
object {"command", "argument"}; the reply, ended by closing the connection, is a JSON object
{"status", "out", "err"} holding what the command line would exit with and print. A test pays
for one interpreter start and one connection to the accessibility bus instead of one a call.

QUERY is a JSON object:
  app       the application's accessible name (required)
  window    exact name of the top-level window (frame or dialog) to look in; any when absent
  role      AT-SPI role name ("push button", "text", "list item", ...); any when absent
  name      the control's name: its accessible name, its description (the tooltip or, for a
            field, the placeholder) or the text of the label that names it; any when absent
  contains  true: `name` may be part of those texts instead of all of them
  section   a text that a label or control beside the match (same parent) carries, for forms that
            repeat a field name ("Host" under "IMAP (Incoming)" and under "SMTP (Outgoing)")
  enabled   true: only an enabled control matches
  focused   true: only the control with the keyboard focus matches
  index     which match to take, in tree order (default 0)
  text      the text a text control must hold (what was typed into it); any when absent
  reveal    true (default for find): a match outside the visible part of a scrolling pane is
            scrolled into view with the mouse wheel over that pane
  timeout   seconds to wait (default 60)

`find` prints {"x", "y"} (the centre of the control's visible part, in screen pixels), "role",
"name", "description", "text" (a text control's contents), "enabled", "focused", "checked".
On a time-out both commands print what the program shows to stderr and exit with status 1.
`past` asks every showing control of the query's windows (its app and window only count) for
the child one past its last and for one far past, as a screen reader does whose count of a
control's children went stale (a scroll bar hid in between), and prints how many it asked.
Only controls that are showing count; hidden pages and closed menus are left out. `serve` also
looks in the popups that showed since it started (Qt lists them under no application).
"""

import contextlib
import io
import json
import socketserver
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    sys.stderr.write("a11y_tool.py: the Python module pyatspi is missing (Debian package python3-pyatspi)\n")
    sys.exit(3)

POLL_SECONDS = 0.2
# Wheel steps per attempt and attempts to bring a control into view; a long settings page needs
# a few dozen steps at most.
WHEEL_STEPS = 3
REVEAL_ATTEMPTS = 40
# Bounds the dump printed on a failure: enough to see the window, not a whole mailbox.
MAX_DUMP_LINES = 400


def safe(fn, default=None):
    # Controls come and go while the tree is read (a sheet closing); a vanished one reads as absent.
    try:
        return fn()
    except Exception:
        return default


def states(acc):
    return safe(lambda: acc.getState(), None)


def has(state_set, state):
    return state_set is not None and state_set.contains(state)


def extents(acc):
    ext = safe(lambda: acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    if ext is None:
        return None
    return (ext.x, ext.y, ext.width, ext.height)


def children(acc):
    count = safe(lambda: acc.childCount, 0) or 0
    for i in range(count):
        child = safe(lambda: acc.getChildAtIndex(i))
        if child is not None:
            yield child


def text_of(acc):
    text = safe(lambda: acc.queryText())
    if text is None:
        return None
    return safe(lambda: text.getText(0, -1))


def label_texts(acc):
    """Names of the labels that name `acc` (a field's label beside it)."""
    names = []
    relations = safe(lambda: acc.getRelationSet(), []) or []
    for relation in relations:
        if safe(lambda: relation.getRelationType()) != pyatspi.RELATION_LABELLED_BY:
            continue
        for i in range(safe(lambda: relation.getNTargets(), 0) or 0):
            target = safe(lambda: relation.getTarget(i))
            if target is not None:
                names.append(safe(lambda: target.name, "") or "")
    return names


def applications(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    return [app for app in children(desktop) if safe(lambda: app.name) == app_name]


# Qt leaves its popups (the tray's popover, menus) out of the application's children: a screen
# reader learns of one as it shows. The serving tool keeps each control that said it showed, and
# looks, beside the application's windows, in those whose parent is the application itself. They
# are told apart when next looked for, not as the event comes: asked then, a popup being shown may
# not answer yet.
shown = []
popups = []


# How many lookups a control that showed may leave its parent unanswered before it is dropped.
PARENT_TRIES = 20


def remember_shown(event):
    if event.detail1 == 1 and event.source is not None:
        shown.append((event.source, 0))


def sort_shown():
    unanswered = []
    while shown:
        source, tries = shown.pop()
        if any(source == known for known in popups):
            continue
        role = safe(lambda: source.parent.getRoleName())
        if role == "application":
            popups.append(source)
        elif role is None and tries + 1 < PARENT_TRIES:
            unanswered.append((source, tries + 1))
    shown.extend(unanswered)


def top_levels(app):
    """The application's windows, then the popups of it that showed."""
    drain_events()
    sort_shown()
    windows = list(children(app))
    yield from windows
    name = safe(lambda: app.name)
    for popup in popups:
        if any(popup == window for window in windows):
            continue
        if safe(lambda: popup.parent.name) == name:
            yield popup


def windows(query):
    for app in applications(query["app"]):
        for window in top_levels(app):
            if not has(states(window), pyatspi.STATE_SHOWING):
                continue
            if "window" in query and safe(lambda: window.name) != query["window"]:
                continue
            yield window


def showing_descendants(acc, ancestors):
    """Showing controls under `acc` in tree order, each with its chain of ancestors."""
    for child in children(acc):
        if not has(states(child), pyatspi.STATE_SHOWING):
            continue
        chain = ancestors + [acc]
        yield child, chain
        yield from showing_descendants(child, chain)


def texts_match(wanted, texts, contains):
    for text in texts:
        if not text:
            continue
        if text == wanted or (contains and wanted in text):
            return True
    return False


def section_matches(acc, chain, section):
    parent = chain[-1]
    for sibling in children(parent):
        if texts_match(section, [safe(lambda: sibling.name, ""), safe(lambda: sibling.description, "")], False):
            return True
    return False


def matches(acc, chain, query):
    if "role" in query and safe(lambda: acc.getRoleName()) != query["role"]:
        return False
    if query.get("enabled") and not has(states(acc), pyatspi.STATE_ENABLED):
        return False
    if query.get("focused") and not has(states(acc), pyatspi.STATE_FOCUSED):
        return False
    if "text" in query and text_of(acc) != query["text"]:
        return False
    if "name" in query:
        texts = [safe(lambda: acc.name, ""), safe(lambda: acc.description, "")]
        if not texts_match(query["name"], texts, query.get("contains", False)):
            if not texts_match(query["name"], label_texts(acc), query.get("contains", False)):
                return False
    if "section" in query and not section_matches(acc, chain, query["section"]):
        return False
    box = extents(acc)
    return box is not None and box[2] > 0 and box[3] > 0


def all_matches(query):
    found = []
    for window in windows(query):
        # A tooltip is a window of its own, holding nothing: it is the control.
        if safe(lambda: window.getRoleName()) == "tool tip" and "section" not in query and matches(window, [], query):
            found.append((window, []))
        for acc, chain in showing_descendants(window, []):
            if matches(acc, chain, query):
                found.append((acc, chain))
    return found


def intersect(a, b):
    x1, y1 = max(a[0], b[0]), max(a[1], b[1])
    x2, y2 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x1, y1, max(0, x2 - x1), max(0, y2 - y1))


def visible_box(acc, chain):
    """The part of `acc` inside every ancestor's box: what a scrolling pane leaves in view."""
    box = extents(acc)
    if box is None:
        return (0, 0, 0, 0)
    for ancestor in chain:
        outer = extents(ancestor)
        if outer is not None and outer[2] > 0 and outer[3] > 0:
            box = intersect(box, outer)
    return box


def fully_visible(acc, chain):
    box = extents(acc)
    seen = visible_box(acc, chain)
    return box is not None and seen[2] * seen[3] >= box[2] * box[3] * 0.9


def reveal(acc, chain, deadline):
    """Scrolls with the mouse wheel over the pane that holds `acc` until it is in view; stops when
    the wheel moves nothing (the pane is at its end, or ignores the wheel)."""
    for _ in range(REVEAL_ATTEMPTS):
        if fully_visible(acc, chain) or time.monotonic() > deadline:
            return
        box = extents(acc)
        # The pane is the highest ancestor under the window that cuts the control.
        pane = None
        for ancestor in chain[1:]:
            outer = extents(ancestor)
            if outer and outer[2] > 0 and outer[3] > 0 and intersect(box, outer)[2:] != box[2:]:
                pane = outer
                break
        if pane is None:
            return
        button = "5" if box[1] + box[3] > pane[1] + pane[3] else "4"
        if box[1] >= pane[1] and box[1] + box[3] <= pane[1] + pane[3]:
            # Only cut at the side: the horizontal wheel.
            button = "7" if box[0] + box[2] > pane[0] + pane[2] else "6"
        # At the pane's edge, where a form keeps its margin: a combo box or spin box under the
        # pointer would take the wheel as a change of its value.
        x, y = pane[0] + 6, pane[1] + pane[3] // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(WHEEL_STEPS), button],
                       check=False)
        time.sleep(POLL_SECONDS)
        if extents(acc) == box:
            return


def describe(acc):
    state_set = states(acc)
    box = extents(acc)
    return {
        "role": safe(lambda: acc.getRoleName(), ""),
        "name": safe(lambda: acc.name, ""),
        "description": safe(lambda: acc.description, ""),
        "text": text_of(acc),
        "enabled": has(state_set, pyatspi.STATE_ENABLED),
        "focused": has(state_set, pyatspi.STATE_FOCUSED),
        "checked": has(state_set, pyatspi.STATE_CHECKED),
        "box": box,
    }


def dump(app_name, window_name, out):
    lines = 0
    for app in applications(app_name):
        for window in top_levels(app):
            if not has(states(window), pyatspi.STATE_SHOWING):
                continue
            if window_name is not None and safe(lambda: window.name) != window_name:
                continue
            stack = [(window, 0)]
            while stack and lines < MAX_DUMP_LINES:
                acc, depth = stack.pop()
                d = describe(acc)
                label = " ".join(part for part in (repr(d["name"]) if d["name"] else "",
                                                  "desc=" + repr(d["description"]) if d["description"] else "",
                                                  "text=" + repr(d["text"][:60]) if d["text"] else "") if part)
                out.write("  " * depth + f"[{d['role']}] {label} {d['box']}\n")
                lines += 1
                kids = [c for c in children(acc) if has(states(c), pyatspi.STATE_SHOWING)]
                stack.extend((c, depth + 1) for c in reversed(kids))
    if lines == 0:
        out.write(f"(no window {window_name or ''!r} of an application named {app_name!r} is showing; "
                  f"{len(popups)} popup(s) seen)\n")


def located(query, index, deadline):
    """The match's description and the centre of its visible part, or None. A list that is
    rebuilt while it is read makes its old controls vanish: they count as not found yet."""
    found = all_matches(query)
    if len(found) <= index:
        return None
    acc, chain = found[index]
    if query.get("reveal", True):
        reveal(acc, chain, deadline)
    box = visible_box(acc, chain)
    if box[2] <= 0 or box[3] <= 0:
        return None
    result = describe(acc)
    result["x"] = box[0] + box[2] // 2
    result["y"] = box[1] + box[3] // 2
    return result


def find(query):
    deadline = time.monotonic() + float(query.get("timeout", 60))
    index = int(query.get("index", 0))
    while True:
        result = safe(lambda: located(query, index, deadline))
        if result is not None:
            print(json.dumps(result, ensure_ascii=False))
            return 0
        if time.monotonic() > deadline:
            sys.stderr.write(f"no control matches {json.dumps(query, ensure_ascii=False)}; the program shows:\n")
            dump(query["app"], query.get("window"), sys.stderr)
            return 1
        time.sleep(POLL_SECONDS)


def gone(query):
    deadline = time.monotonic() + float(query.get("timeout", 60))
    while all_matches(query):
        if time.monotonic() > deadline:
            sys.stderr.write(f"still showing: {json.dumps(query, ensure_ascii=False)}; the program shows:\n")
            dump(query["app"], query.get("window"), sys.stderr)
            return 1
        time.sleep(POLL_SECONDS)
    return 0


def shot(path):
    import gi
    try:
        gi.require_version("Gdk", "3.0")
    except ValueError:
        sys.stderr.write("a11y_tool.py: GDK 3 is missing (Debian package gir1.2-gtk-3.0)\n")
        return 3
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    picture = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if picture is None:
        sys.stderr.write("could not read the screen\n")
        return 1
    picture.savev(path, "png", [], [])
    return 0


def past(query):
    asked = 0
    for window in windows(query):
        for acc, _ in showing_descendants(window, []):
            count = safe(lambda: acc.childCount, 0) or 0
            # The answer does not matter: the program has to give one and go on.
            for index in (count, 2**31 - 1):
                safe(lambda: acc.getChildAtIndex(index))
            asked += 1
    print(asked)
    return 0


def run(command, argument):
    if command == "shot":
        return shot(argument)
    if command == "tree":
        dump(argument, None, sys.stdout)
        return 0
    query = json.loads(argument)
    if command == "past":
        return past(query)
    return find(query) if command == "find" else gone(query)


def drain_events():
    """Hands the bus messages that came in since the last request to their handlers, so that a
    serving tool's queue stays as short as a fresh process's."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        length = int(self.rfile.readline())
        request = json.loads(self.rfile.read(length))
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                status = run(request["command"], request["argument"])
            except Exception as error:  # reported to the test as text, the tool serves on
                err.write(f"a11y_tool.py {request['command']}: {type(error).__name__}: {error}\n")
                status = 1
        reply = {"status": status, "out": out.getvalue(), "err": err.getvalue()}
        self.wfile.write(json.dumps(reply, ensure_ascii=False).encode("utf-8"))
        drain_events()


def serve():
    pyatspi.Registry.registerEventListener(remember_shown, "object:state-changed:showing")
    server = socketserver.TCPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    # Runs until the test ends it with a signal.
    server.serve_forever()
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "serve":
        return serve()
    if len(argv) != 3 or argv[1] not in ("find", "gone", "shot", "tree", "past"):
        sys.stderr.write(__doc__)
        return 2
    return run(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
