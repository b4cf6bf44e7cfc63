#!/usr/bin/python3
"""Drives the open Vantorel panel over AT-SPI, as a screen reader would.

    panel_over_atspi.py search <query> <output file>
        types the query into the field named "Search", waits until the list
        named "Captures" holds rows, and writes its rows' names and
        descriptions, one row a line as name<TAB>description, to the file
    panel_over_atspi.py settings <output file>
        presses "Settings", writes the settings window's tab names, one a
        line, then switches "Enable OCR" off in the General tab and writes
        "Enable OCR text capture=<on|off>" as the Search tab shows it
    panel_over_atspi.py quit
        presses the button named "Quit"
    panel_over_atspi.py open-row <row> <key|action>
        waits for the list named "Captures" to hold the row, then opens it:
        "key" gives the list the focus, makes the row current and presses
        Return with the keyboard; "action" does the row's own action

Exits 1 with a message when the panel or a control cannot be found in time.
"""

import subprocess
import sys
import time

import pyatspi

TIMEOUT = 20.0


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes under us while the app starts
            found = None
        if found:
            return found
        time.sleep(0.1)
    sys.exit("panel_over_atspi: no %s in the accessibility tree" % what)


def app():
    for candidate in pyatspi.Registry.getDesktop(0):
        if candidate is not None and candidate.name == "Vantorel":
            return candidate
    return None


def control(role, name=None):
    """The first control of the role with the name, or of any name."""
    return wait_for(
        '%s named "%s"' % (role, name),
        lambda: pyatspi.findDescendant(
            app(),
            lambda node: node is not None and node.getRoleName() == role and name in (None, node.name)),
    )


def rows(listing):
    result = []
    for index in range(listing.childCount):
        row = listing.getChildAtIndex(index)
        if row is not None and row.getRoleName() in ("list item", "table cell"):
            result.append((row.name, row.description))
    return result


def search(query, output):
    field = control("text", "Search")
    field.queryEditableText().setTextContents(query)
    listing = control("list", "Captures")
    found = wait_for("row in the list", lambda: rows(listing))
    with open(output, "w", encoding="utf-8") as out:
        for name, description in found:
            out.write("%s\t%s\n" % (name.replace("\n", " "), description.replace("\n", " ")))


def press(name):
    button = control("push button", name)
    button.queryAction().doAction(0)


def checked(box):
    return box.getState().contains(pyatspi.STATE_CHECKED)


def settings(output):
    press("Settings")
    tabs = control("page tab list")
    def tab_names():
        children = [tabs.getChildAtIndex(i) for i in range(tabs.childCount)]
        return [child.name for child in children if child is not None and child.getRoleName() == "page tab"]

    names = wait_for("six tabs", lambda: tab_names() if len(tab_names()) == 6 else None)
    general = control("check box", "Enable OCR")
    if checked(general):
        general.queryAction().doAction(0)
    wait_for("Enable OCR switched off", lambda: not checked(general))
    search_tab = control("page tab", "Search")
    search_tab.queryAction().doAction(0)
    search = control("check box", "Enable OCR text capture")
    wait_for("Enable OCR text capture switched off", lambda: not checked(search))
    with open(output, "w", encoding="utf-8") as out:
        for name in names:
            out.write(name + "\n")
        out.write("Enable OCR text capture=%s\n" % ("on" if checked(search) else "off"))


def open_row(index, how):
    listing = control("list", "Captures")
    wait_for("row %d in the list" % index, lambda: len(rows(listing)) > index)
    row = listing.getChildAtIndex(index)
    if how == "action":
        row.queryAction().doAction(0)
        return
    # Without a window manager nothing gives the panel the X focus: give it
    # to the panel's window (the only one of its size), then the list.
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "^Vantorel$"],
                             capture_output=True, text=True).stdout.split()
    for window in windows:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
        if "400x500" in geometry:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    # The panel opens with the focus in the search field: Tab moves it to the
    # list, Home to the first row and Down on from there.
    subprocess.run(["xdotool", "key", "Tab"], check=True)
    wait_for("the list focused", lambda: listing.getState().contains(pyatspi.STATE_FOCUSED))
    keys = ["Home"] + ["Down"] * index + ["Return"]
    subprocess.run(["xdotool", "key", "--delay", "100"] + keys, check=True)


if __name__ == "__main__":
    if sys.argv[1] == "search":
        search(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "settings":
        settings(sys.argv[2])
    elif sys.argv[1] == "open-row":
        open_row(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "quit":
        press("Quit")
    else:
        sys.exit("panel_over_atspi: unknown command " + sys.argv[1])
