"""Reads and steers a window through AT-SPI, as a screen reader does.

    atspi_probe.py APP tree                 the tree, one object a line:
                                            depth, role, name, states
    atspi_probe.py APP press NAME           the click action of the button NAME
    atspi_probe.py APP select NAME          the combo box's row NAME, through its selection
    atspi_probe.py APP focused              role and name of the object with the focus
    atspi_probe.py APP centre NAME          "X Y", the middle of the button NAME on the screen
    atspi_probe.py APP hostile              asks what no reader should: texts of any
                                            range (none may give more than 1000
                                            characters), children and rows past the
                                            end, actions and selections out of range
    atspi_probe.py APP announced TEXT SECS [COMMAND PATTERN]
                                            waits for a notification TEXT to be shown;
                                            prints how long after the start it came, and
                                            after COMMAND (run every 10 ms) first printed
                                            PATTERN: the change it announces

Each waits up to 20 seconds for the application APP to appear on the desktop.
"""
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import GLib


def application(name):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name == name:
                return child
        time.sleep(0.1)
    sys.exit(f"no application {name!r} on the desktop")


def walk(obj, depth=0):
    yield depth, obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def find(app, role, name):
    for _, obj in walk(app):
        if obj.getRole() == role and obj.name == name:
            return obj
    sys.exit(f"no {pyatspi.Role(role)} {name!r}")


def main():
    app = application(sys.argv[1])
    command = sys.argv[2]
    if command == "tree":
        for depth, obj in walk(app):
            print(f"{depth}|{obj.getRoleName()}|{obj.name}|{','.join(states(obj))}")
    elif command == "press":
        button = find(app, pyatspi.ROLE_PUSH_BUTTON, sys.argv[3])
        if not button.queryAction().doAction(0):
            sys.exit("the action was refused")
    elif command == "select":
        for _, combo in walk(app):
            if combo.getRole() != pyatspi.ROLE_COMBO_BOX:
                continue
            for i in range(combo.childCount):
                if combo.getChildAtIndex(i).name == sys.argv[3]:
                    if not combo.querySelection().selectChild(i):
                        sys.exit("the selection was refused")
                    return
        sys.exit(f"no row {sys.argv[3]!r}")
    elif command == "focused":
        for _, obj in walk(app):
            if pyatspi.STATE_FOCUSED in obj.getState().getStates():
                print(f"{obj.getRoleName()}|{obj.name}")
    elif command == "centre":
        box = find(app, pyatspi.ROLE_PUSH_BUTTON, sys.argv[3]).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if box.width <= 0 or box.height <= 0:
            sys.exit(f"{sys.argv[3]!r} has no size")
        print(box.x + box.width // 2, box.y + box.height // 2)
    elif command == "hostile":
        asked = 0
        for _, obj in walk(app):
            for index in (-1, obj.childCount, 2**31 - 1):
                obj.getChildAtIndex(index)
            interfaces = pyatspi.listInterfaces(obj)
            if "Text" in interfaces:
                text = obj.queryText()
                for start, end in ((0, -1), (-5, 2**31 - 1), (2**31 - 1, 0), (3, 1)):
                    if len(text.getText(start, end)) > 1000:
                        sys.exit(f"a text request of {obj.name!r} gave more than 1000 characters")
                text.getTextAtOffset(2**31 - 1, pyatspi.TEXT_BOUNDARY_LINE_START)
                text.getCharacterAtOffset(-1)
            if "Action" in interfaces:
                action = obj.queryAction()
                # The bridge says yes before it asks: the caller checks
                # that nothing was done.
                for index in (-1, 1, 2**31 - 1):
                    action.doAction(index)
                action.getName(7)
            if "Selection" in interfaces:
                selection = obj.querySelection()
                for index in (-1, obj.childCount, 2**31 - 1):
                    selection.selectChild(index)
                selection.getSelectedChild(5)
            if "Component" in interfaces:
                obj.queryComponent().getAccessibleAtPoint(-(2**31), 2**31 - 1, pyatspi.DESKTOP_COORDS)
            asked += 1
        print(f"asked {asked} objects")
    elif command == "announced":
        text, seconds = sys.argv[3], float(sys.argv[4])
        start = time.monotonic()
        heard = []

        def on_showing(event):
            source = event.source
            if event.detail1 and source.getRole() == pyatspi.ROLE_NOTIFICATION and source.name == text:
                heard.append(time.monotonic() - start)
                pyatspi.Registry.stop()

        changed = []

        def watch_change(command, pattern):
            while not heard and time.monotonic() - start < seconds:
                result = subprocess.run(command, shell=True, capture_output=True, text=True)
                if pattern in result.stdout:
                    changed.append(time.monotonic() - start)
                    return
                time.sleep(0.01)

        if len(sys.argv) > 6:
            threading.Thread(target=watch_change, args=(sys.argv[5], sys.argv[6]), daemon=True).start()
        pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
        GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
        # Ready to hear it: the caller may make the change now.
        print("listening", flush=True)
        pyatspi.Registry.start()
        if not heard:
            sys.exit(f"no announcement {text!r} within {seconds} s")
        after_change = f", {(heard[0] - changed[0]) * 1000:.0f} ms after the change" if changed else ""
        print(f"announced after {heard[0] * 1000:.0f} ms{after_change}")
    else:
        sys.exit(f"no command {command!r}")


main()
