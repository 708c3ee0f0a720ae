"""What a person does with the running app: look at the screen and use mouse and keyboard.

The screen is read through the accessibility tree (AT-SPI), the way a screen reader reads it;
input goes to the app's window as X events (xdotool), the way a person's hands give it. Nothing
here calls into the app.
"""

import os
import re
import signal
import subprocess
import time

import pyatspi

TAPPABLE_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_SLIDER,
}


class StepFailed(Exception):
    pass


class Control:
    """One node of the accessibility tree as it was when the tree was read."""

    def __init__(self, acc, role, name, description, extents, states, depth, path):
        self.acc = acc
        self.role = role
        self.name = name
        self.description = description
        self.x, self.y, self.width, self.height = extents
        self.states = states
        self.depth = depth
        self.path = path  # names of the named ancestors, outermost first

    @property
    def role_name(self):
        return pyatspi.Atspi.role_get_name(self.role)

    @property
    def center(self):
        return self.x + self.width // 2, self.y + self.height // 2

    @property
    def focused(self):
        return pyatspi.STATE_FOCUSED in self.states

    @property
    def checked(self):
        return pyatspi.STATE_CHECKED in self.states

    @property
    def tappable(self):
        return self.role in TAPPABLE_ROLES

    def inside(self, other):
        return (other.x <= self.center[0] <= other.x + other.width
                and other.y <= self.center[1] <= other.y + other.height)

    def __repr__(self):
        return f"{self.role_name} {self.name!r} at ({self.x},{self.y} {self.width}x{self.height})"


class Screen:
    """The app's one window: reads what is on it and gives it input."""

    def __init__(self, pid, shots_dir):
        self.pid = pid
        self.shots_dir = shots_dir
        self.window = None
        self.app = None
        self.bounds = None  # the window's (x, y, width, height) on the screen

    # -- finding the app -------------------------------------------------------------------

    def attach(self, timeout=60):
        """Waits for the app's window and its accessibility tree."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.window is None:
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                        str(self.pid)], capture_output=True, text=True)
                ids = found.stdout.split()
                if ids:
                    self.window = ids[-1]
            if self.window is not None and self.app is None:
                self.app = self._find_app()
            if self.window is not None and self.app is not None:
                self.focus_window()
                self.read_bounds()
                return
            time.sleep(0.3)
        raise StepFailed("the app's window did not appear "
                         f"(window {self.window}, accessibility tree {self.app is not None})")

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:
                continue
        return None

    def read_bounds(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        self.bounds = (int(values.get("X", 0)), int(values.get("Y", 0)),
                       int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0)))

    def on_window(self, control):
        """Whether the control's middle lies inside the window (a page scrolled away does not)."""
        if not self.bounds or not self.bounds[2]:
            return True
        x, y = control.center
        bx, by, bw, bh = self.bounds
        return bx <= x < bx + bw and by <= y < by + bh

    def focus_window(self):
        # Without a window manager nothing activates the window; keyboard shortcuts need it.
        try:
            subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=False,
                           capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            pass

    # -- reading -----------------------------------------------------------------------------

    def controls(self):
        """Every node on screen (showing), in reading order."""
        found = []

        def visit(acc, depth, path):
            try:
                states = acc.getState().getStates()
                role = acc.getRole()
                name = acc.name or ""
                description = acc.description or ""
            except Exception:
                return
            if depth > 0 and pyatspi.STATE_SHOWING not in states:
                return
            extents = (0, 0, 0, 0)
            if depth > 0:
                try:
                    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    extents = (box.x, box.y, box.width, box.height)
                except Exception:
                    pass
                found.append(Control(acc, role, name, description, extents, set(states), depth,
                                     path))
            inner = path + [name] if name else path
            try:
                count = acc.childCount
            except Exception:
                return
            for index in range(count):
                try:
                    child = acc.getChildAtIndex(index)
                except Exception:
                    continue
                if child is not None:
                    visit(child, depth + 1, inner)

        if self.app is None:
            raise StepFailed("not attached to the app")
        visit(self.app, 0, [])
        return found

    def texts(self):
        return [c.name for c in self.controls() if c.name]

    def find(self, name=None, role=None, contains=None, pattern=None, controls=None):
        result = []
        for control in controls if controls is not None else self.controls():
            if role is not None and control.role != role:
                continue
            if name is not None and control.name != name:
                continue
            if contains is not None and contains.lower() not in control.name.lower():
                continue
            if pattern is not None and not re.search(pattern, control.name):
                continue
            if control.width <= 0 or control.height <= 0 or not self.on_window(control):
                continue
            result.append(control)
        return result

    def wait_for(self, what, timeout=30, **query):
        """The first control matching `query`, waiting until one is on screen."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.find(**query)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise StepFailed(f"{what} did not appear within {timeout} s")
            time.sleep(0.25)

    def wait_until(self, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            controls = self.controls()
            if predicate(controls):
                return controls
            if time.monotonic() > deadline:
                raise StepFailed(f"{what}: not seen within {timeout} s")
            time.sleep(0.25)

    def wait_gone(self, what, timeout=30, **query):
        self.wait_until(f"{what} to go away", lambda cs: not self.find(controls=cs, **query),
                        timeout)

    def dump(self):
        lines = []
        for control in self.controls():
            flags = [s for s, v in (("focused", control.focused), ("checked", control.checked))
                     if v]
            lines.append("  " * control.depth + repr(control) + (f" [{', '.join(flags)}]"
                                                                 if flags else ""))
        return "\n".join(lines)

    # -- input ---------------------------------------------------------------------------------

    def click(self, control, dx=0, dy=0):
        x, y = control.center
        self.click_at(x + dx, y + dy)

    def click_at(self, x, y, button=1):
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
        time.sleep(0.05)
        subprocess.run(["xdotool", "click", str(button)], check=True)

    def drag(self, start, end, steps=12, hold=None):
        """Presses at `start`, moves to `end` in steps, calls `hold` there, then releases."""
        subprocess.run(["xdotool", "mousemove", "--sync", str(start[0]), str(start[1])],
                       check=True)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        try:
            for i in range(1, steps + 1):
                x = start[0] + (end[0] - start[0]) * i // steps
                y = start[1] + (end[1] - start[1]) * i // steps
                subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
                time.sleep(0.03)
            if hold is not None:
                hold()
        finally:
            subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def key(self, *keys):
        self.focus_window()
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(0.12)

    def type(self, text):
        self.focus_window()
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True)

    def tab_to(self, what, match, limit=40, backwards=False):
        """Presses Tab (or Shift+Tab) until the focused control matches; the path it took."""
        seen = []
        for _ in range(limit):
            self.key("shift+Tab" if backwards else "Tab")
            time.sleep(0.15)
            focused = [c for c in self.controls() if c.focused and c.depth > 1]
            if focused:
                seen.append(focused[-1].name)
                # An area holding the keyboard reports focus along with the control inside it
                # that has it (a face over the target): either counts as reaching the area.
                if any(match(c) for c in focused):
                    return seen
        raise StepFailed(f"Tab never reached {what}; focus went through {seen}")

    # -- pictures ------------------------------------------------------------------------------

    def shot(self, name):
        path = os.path.join(self.shots_dir, f"{name}.png")
        subprocess.run(["import", "-silent", "-window", self.window, path], check=True,
                       capture_output=True, timeout=20)
        return path

    @staticmethod
    def spread(path, box):
        """The standard deviation of the picture's grey levels inside box (x, y, w, h): near 0
        for a flat area, higher where something is drawn."""
        x, y, w, h = box
        out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                              "-colorspace", "Gray", "-format", "%[fx:standard_deviation]",
                              "info:"], capture_output=True, text=True, check=True)
        return float(out.stdout.strip() or 0)

    @staticmethod
    def difference(path_a, path_b, box):
        """Mean absolute difference (0..1) of two pictures inside box."""
        x, y, w, h = box
        crop = f"{w}x{h}+{x}+{y}"
        out = subprocess.run(["convert", "(", path_a, "-crop", crop, "+repage", ")",
                              "(", path_b, "-crop", crop, "+repage", ")",
                              "-compose", "difference", "-composite",
                              "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                             capture_output=True, text=True, check=True)
        return float(out.stdout.strip() or 0)


class AppProcess:
    """The pellora process, started and stopped as a person would (its window closed)."""

    def __init__(self, binary, env, log_path):
        self.binary = binary
        self.env = env
        self.log_path = log_path
        self.process = None

    def start(self):
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen([self.binary], env=self.env, stdout=log,
                                        stderr=subprocess.STDOUT)
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            self.process.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def kill(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            if not self.wait_exit(10):
                self.process.kill()
                self.process.wait()
