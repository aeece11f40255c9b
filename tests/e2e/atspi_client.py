"""A screen reader's view of the wallet over AT-SPI, for the end-to-end tests and the
benchmark. Run it in the wallet's session bus: it reads one JSON request a line on
standard input and answers each with one JSON line ({"reply": ...} or {"error": ...}) on
standard output, where it also writes every event it hears ({"event": ...}) as it comes.

An object is named by its path: the child indices from the application down. libatspi
caches children (kept by the application's events): a tree is read with the cache
cleared first, so that it is what the application holds now."""
import json
import os
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

EVENTS = ("object:state-changed:focused", "object:state-changed:selected", "object:state-changed:showing",
          "object:children-changed", "object:text-changed", "object:property-change:accessible-name",
          "object:announcement", "object:text-caret-moved")


def role_of(obj):
    """The role as words, "push button" for ROLE_PUSH_BUTTON: from the role's number, since
    libatspi's own names of roles changed between releases ("button" in 2.56)."""
    return str(pyatspi.Role(int(obj.getRole()))).removeprefix("ROLE_").lower().replace("_", " ")


def write(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clearCache()
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def walk(app, path):
    obj = app
    for index in path:
        obj = obj.getChildAtIndex(index)
        if obj is None:
            raise LookupError(f"no object at {path}")
    return obj


def interfaces(obj):
    return set(pyatspi.listInterfaces(obj))


def labelled_by(obj):
    return [relation.getTarget(i).name for relation in obj.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(relation.getNTargets())]


def describe(obj, path=(), depth=8):
    """The object and its children: what a screen reader reads of each."""
    found = interfaces(obj)
    item = {"path": list(path), "role": role_of(obj), "name": obj.name, "description": obj.description,
            "states": sorted(pyatspi.stateToString(s) for s in obj.getState().getStates()),
            "interfaces": sorted(found),
            "attributes": dict(pair.split(":", 1) for pair in obj.getAttributes()),
            "labelled_by": labelled_by(obj)}
    if "Action" in found:
        action = obj.queryAction()
        item["actions"] = [action.getName(i) for i in range(action.nActions)]
    if "Text" in found:
        item["text"] = obj.queryText().getText(0, -1)
    if "Component" in found:
        item["extents"] = list(obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    if "Image" in found:
        image = obj.queryImage()
        item["image"] = {"description": image.imageDescription, "size": list(image.getImageSize()),
                         "position": list(image.getImagePosition(pyatspi.DESKTOP_COORDS))}
    if depth > 0:
        item["children"] = [describe(obj.getChildAtIndex(i), (*path, i), depth - 1) for i in range(obj.childCount)]
    return item


def source(event):
    obj = event.source
    try:
        return {"role": role_of(obj), "name": obj.name, "labelled_by": labelled_by(obj), "path": path_of(obj)}
    except GLib.GError as error:  # an object gone by the time its event is read
        return {"gone": str(error)}


def path_of(obj):
    path = []
    while obj is not None and role_of(obj) != "application":
        path.insert(0, obj.getIndexInParent())
        obj = obj.parent
    return path


def on_event(event):
    detail = event.any_data
    if isinstance(detail, Atspi.Accessible):
        try:
            detail = detail.name
        except GLib.GError as error:  # a child removed is gone by now
            detail = {"gone": str(error)}
    elif not isinstance(detail, (str, int, float, bool, type(None))):
        detail = str(detail)
    write({"event": event.type, "detail1": event.detail1, "detail2": event.detail2, "data": detail,
           "source": source(event), "t": time.monotonic()})


# The modifier masks the key listener is registered for: none, Shift, Control and Num
# Lock, as each may be held.
KEY_MASKS = [shift | control | num_lock for shift in (0, 1) for control in (0, 4) for num_lock in (0, 16)]


def watch_keys(consume):
    """Hears every key the application is given before it acts on it, as a reader does,
    and consumes those whose string is in `consume`."""
    def on_key(event):
        press = event.type == pyatspi.KEY_PRESSED_EVENT
        write({"event": "keyboard:press" if press else "keyboard:release", "detail1": event.hw_code,
               "detail2": event.modifiers, "data": event.event_string, "keysym": event.id, "is_text": event.is_text,
               "source": {}, "t": time.monotonic()})
        return event.event_string in consume

    pyatspi.Registry.registerKeystrokeListener(on_key, mask=KEY_MASKS, synchronous=True, preemptive=True)
    return True


def timed(obj, request, count):
    """How long each of `count` requests took, in seconds. The application's objects are
    read without libatspi's cache, so that each request goes to the application."""
    obj.get_application().set_cache_mask(Atspi.Cache.NONE)
    # The object's own cache dropped too, which the mask alone leaves a state set in.
    calls = {"state": lambda: (obj.clearCache(), obj.getState()),
             "text": lambda: obj.queryText().getText(0, -1),
             "extents": lambda: obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)}
    call = calls[request]
    took = []
    for _ in range(count):
        began = time.perf_counter()
        call()
        took.append(time.perf_counter() - began)
    return took


def answer(request, app_name):
    op = request["op"]
    if op == "watch_keys":
        return watch_keys(set(request["consume"]))
    if op == "tree":
        app = application(app_name)
        if app is None:
            return None
        app.clearCache()
        return describe(app)
    app = application(app_name)
    if app is None:
        raise LookupError(f"no application {app_name!r}")
    obj = walk(app, request.get("path", []))
    if op == "action":
        action = obj.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        return action.doAction(names.index(request["name"]))
    if op == "set_text":
        return obj.queryEditableText().setTextContents(request["text"])
    if op == "insert_text":
        return obj.queryEditableText().insertText(request["position"], request["text"], len(request["text"]))
    if op == "time":
        return timed(obj, request["request"], request["count"])
    raise ValueError(f"no request {op!r}")


def main():
    app_name = sys.argv[1] if len(sys.argv) > 1 else "ZELK Wallet"
    pyatspi.Registry.registerEventListener(on_event, *EVENTS)

    def on_request(fd, condition):
        line = os.read(fd, 1 << 16) if condition & GLib.IO_IN else b""
        if not line:
            pyatspi.Registry.stop()
            return False
        buffered.extend(line)
        while b"\n" in buffered:
            raw, _, rest = bytes(buffered).partition(b"\n")
            buffered[:] = rest
            try:
                write({"reply": answer(json.loads(raw), app_name)})
            except Exception as error:
                write({"error": f"{type(error).__name__}: {error}"})
        return True

    buffered = bytearray()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_request)
    write({"ready": True})
    pyatspi.Registry.start(gil=False)


if __name__ == "__main__":
    main()
