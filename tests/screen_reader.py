"""What a screen reader is told of a running Morvelt, through AT-SPI.

    screen_reader.py dialogs      one line per message box shown: "Caption: text",
                                  a line break in the text written as \\n
    screen_reader.py transcript   the transcript box's whole text
    screen_reader.py status       what the status bar says
    screen_reader.py press WINDOW BUTTON
                                  presses the button of that name in the window
                                  of that name, as a screen reader's user does:
                                  no key and no mouse button goes down
"""
import sys

import pyatspi


def morvelt():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "morvelt":
            return app
    sys.exit("morvelt is not on the accessibility bus")


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def find(accessible, role):
    if accessible.getRoleName() == role:
        yield accessible
    for child in children(accessible):
        yield from find(child, role)


def main():
    app = morvelt()
    if sys.argv[1:] == ["dialogs"]:
        for window in children(app):
            if window.getRoleName() in ("alert", "dialog"):
                texts = [label.name for label in find(window, "label") if label.name]
                print(window.name + ": " + "\\n".join(texts).replace("\n", "\\n"))
    elif sys.argv[1:] == ["transcript"]:
        for box in find(app, "text"):
            text = box.queryText()
            sys.stdout.write(text.getText(0, text.characterCount))
    elif sys.argv[1:] == ["status"]:
        for bar in find(app, "status bar"):
            print(bar.name)
    elif sys.argv[1:2] == ["press"] and len(sys.argv) == 4:
        for window in children(app):
            if window.name != sys.argv[2]:
                continue
            for button in find(window, "push button"):
                if button.name == sys.argv[3]:
                    button.queryAction().doAction(0)
                    return
        sys.exit("no button " + sys.argv[3] + " in " + sys.argv[2])
    else:
        sys.exit(__doc__)


main()
