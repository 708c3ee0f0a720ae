"""Pellora end to end: the real app against the real service, used only through its window.

Every step finds controls by what a screen reader hears (accessible name and role), acts with
mouse or keyboard events, checks what is then on screen and leaves a screenshot. The first failing
step stops the run and is named. On every screen the accessibility check runs: a control that can
be tapped must have a name, and never a raw localisation key.

Usage: walk.py --app PELLORA --server PELLORA_SERVER --bundle BUNDLE_DIR --photos DIR
               --work DIR --shots DIR [--analytics-key KEY]
"""

import argparse
import glob
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import traceback

import pyatspi

from screen import AppProcess, Screen, StepFailed
from texts import KEY_SHAPE, KEYS, T

class Walk:
    def __init__(self, options):
        self.o = options
        self.step_index = 0
        self.step_name = None
        self.screen = None
        self.app = None
        self.server = None
        self.server_url = None
        self.checked_screens = []
        self.home = os.environ["HOME"]
        self.pictures = os.path.join(self.home, "Pictures")
        self.config_file = os.path.join(os.environ["XDG_CONFIG_HOME"], "Pellora", "Pellora.conf")
        self.clipboard_owner = None

    # -- the run ---------------------------------------------------------------------------------

    def run(self, steps):
        os.makedirs(self.o.shots, exist_ok=True)
        for name, action in steps:
            self.step_index += 1
            self.step_name = name
            print(f"[e2e] step {self.step_index}: {name}", flush=True)
            started = time.monotonic()
            try:
                action()
                if self.app is not None and self.app.running():
                    self.shot("done")
            except Exception as error:
                self.fail(name, error)
                return 1
            print(f"[e2e]   ok ({time.monotonic() - started:.1f} s)", flush=True)
        print(f"[e2e] all {len(steps)} steps passed; accessibility checked on: "
              + ", ".join(self.checked_screens), flush=True)
        return 0

    def fail(self, name, error):
        detail = str(error) if isinstance(error, StepFailed) else traceback.format_exc()
        print(f"[e2e] FAILED at step {self.step_index} \"{name}\": {detail}", flush=True)
        try:
            if self.screen is not None and self.app is not None and self.app.running():
                print(self.shot("failed"))
                print("[e2e] what the screen reader sees:\n" + self.screen.dump(), flush=True)
        except Exception as dump_error:
            print(f"[e2e] (no screenshot: {dump_error})")
        if self.app is not None and self.app.process is not None and not self.app.running():
            print(f"[e2e] the app is not running (exit status {self.app.process.returncode}); "
                  f"its log: {self.app.log_path}")

    def shot(self, what):
        name = f"{self.step_index:02d}-{slug(self.step_name)}-{what}"
        return self.screen.shot(name)

    # -- processes -------------------------------------------------------------------------------

    def start_server(self):
        data = os.path.join(self.o.work, "service")
        os.makedirs(data, exist_ok=True)
        self.server_data = data
        argv = [self.o.server, "--listen", "127.0.0.1:0", "--data-dir", data]
        env = dict(os.environ)
        if self.o.analytics_key:
            env["PELLORA_ANALYTICS_KEY"] = self.o.analytics_key
        log = open(os.path.join(self.o.shots, "service.log"), "ab")
        self.server = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=log, env=env)
        line = self.server.stdout.readline().decode()
        match = re.search(r"listening on (\S+)", line)
        if not match:
            raise StepFailed(f"the service did not start: {line!r}")
        self.server_url = match.group(1).rstrip("/")

    def write_bundle(self):
        """The app's package, pointed at the service of this run through its configuration."""
        bundle = os.path.join(self.o.work, "Pellora.bundle")
        shutil.copytree(self.o.bundle, bundle, dirs_exist_ok=True)
        config = os.path.join(bundle, "Config.plist")
        with open(config) as f:
            text = f.read()
        text = re.sub(r"http://127\.0\.0\.1:\d+", self.server_url, text)
        with open(config, "w") as f:
            f.write(text)
        self.bundle = bundle

    def launch(self):
        env = dict(os.environ)
        env["PELLORA_BUNDLE_DIR"] = self.bundle
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        self.app = AppProcess(self.o.app, env, os.path.join(self.o.shots, "app.log"))
        pid = self.app.start()
        self.screen = Screen(pid, self.o.shots)
        self.screen.attach(timeout=90)

    def quit_app(self):
        """Closes the app as a desktop user does (Ctrl+Q); it must go within a few seconds."""
        self.screen.key("ctrl+q")
        if not self.app.wait_exit(20):
            self.app.kill()
            raise StepFailed("the app did not quit on Ctrl+Q")

    def stop(self):
        self.clear_clipboard()
        if self.app is not None:
            self.app.kill()
        if self.server is not None:
            self.server.terminate()
            try:
                self.server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.server.kill()

    # -- looking -----------------------------------------------------------------------------------

    def check_accessibility(self, screen_name, overlay=None):
        """Every tappable control on screen has a name a person can understand. With `overlay`
        (the name of an alert or loading screen) up, nothing outside it can be reached."""
        controls = [c for c in self.screen.controls()
                    if c.width > 0 and c.height > 0 and self.screen.on_window(c)]
        problems = []
        for control in controls:
            if not control.tappable:
                continue
            name = control.name.strip()
            if not name:
                problems.append(f"{control.role_name} without a name at "
                                f"({control.x},{control.y} {control.width}x{control.height})")
            elif name in KEYS or KEY_SHAPE.match(name):
                problems.append(f"{control.role_name} named by the raw key {name!r}")
        if overlay is not None:
            covering = [c for c in controls if c.name == overlay]
            if not covering:
                problems.append(f"the overlay {overlay!r} is not announced")
            else:
                top = covering[0]
                for control in controls:
                    if control.tappable and overlay not in control.path and control is not top:
                        problems.append(f"{control!r} is reachable under the overlay {overlay!r}")
        if problems:
            raise StepFailed(f"accessibility on {screen_name}: " + "; ".join(problems))
        self.checked_screens.append(screen_name)

    def see(self, what, timeout=30, **query):
        return self.screen.wait_for(what, timeout=timeout, **query)

    def see_settled(self, what, timeout=30, **query):
        """Like see, once the control has stopped moving (a sheet sliding up, a page pushed)."""
        control = self.see(what, timeout=timeout, **query)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            time.sleep(0.3)
            again = self.see(what, timeout=timeout, **query)
            if (again.x, again.y, again.width, again.height) == (
                    control.x, control.y, control.width, control.height):
                return again
            control = again
        return control

    def see_text(self, key, timeout=30, *args):
        return self.see(f"the text {T(key, *args)!r}", timeout=timeout, name=T(key, *args))

    def button(self, name, timeout=30):
        return self.see(f"the button {name!r}", timeout=timeout, name=name,
                        role=pyatspi.ROLE_PUSH_BUTTON)

    def tap(self, name, timeout=30):
        self.button(name, timeout)
        control = self.see_settled(f"the button {name!r}", timeout=timeout, name=name,
                                   role=pyatspi.ROLE_PUSH_BUTTON)
        self.screen.click(control)
        return control

    def wait_overlays_gone(self, timeout=120):
        """Waits until no loading screen or swap overlay is up."""
        names = {T("loadingFaces"), T("uploadingSource"), T("uploadingTargetImg"),
                 T("uploadingTargetVid"), T("doingMagic"), T("deleting")}
        self.screen.wait_until("the loading screen to go away",
                               lambda cs: not any(c.name in names for c in cs), timeout)

    def alert_up(self):
        found = self.screen.find(role=pyatspi.ROLE_ALERT)
        return found[0] if found else None

    def no_error_box(self):
        box = self.alert_up()
        if box is not None and T("errorTitle") in [box.name] + self.screen.texts():
            raise StepFailed(f"an error box is up: {self.screen.texts()}")

    def pick_file(self, path):
        """In the picker: types the file's path, as a person can (Ctrl+L), then Enter."""
        self.see("the picker", timeout=20, name="Open", role=pyatspi.ROLE_PUSH_BUTTON)
        self.screen.shot(f"{self.step_index:02d}-{slug(self.step_name)}-picker")
        self.screen.key("ctrl+l")
        time.sleep(0.3)
        self.screen.key("ctrl+a")
        self.screen.type(path)
        time.sleep(0.2)
        self.screen.key("Return")
        self.screen.wait_gone("the picker", timeout=20, name="Open",
                              role=pyatspi.ROLE_PUSH_BUTTON)

    def documents(self):
        """The app's own files: the picked target, the history."""
        return os.path.join(os.environ["XDG_DATA_HOME"], "Pellora", "Pellora")

    def clipboard(self, data, mime):
        """Puts `data` (a file's path for a picture, else the text itself) on the clipboard, as
        another program would: xclip owns the clipboard until it is replaced."""
        self.clear_clipboard()
        # -quiet keeps xclip in the foreground, where it can be stopped; it talks on stderr.
        argv = ["xclip", "-quiet", "-selection", "clipboard", "-t", mime]
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if mime.startswith("image/"):
            self.clipboard_owner = subprocess.Popen(argv + ["-i", data], **quiet)
        else:
            self.clipboard_owner = subprocess.Popen(argv, stdin=subprocess.PIPE, **quiet)
            self.clipboard_owner.stdin.write(data.encode() + b"\r\n")
            self.clipboard_owner.stdin.close()

    def clear_clipboard(self):
        if self.clipboard_owner is not None:
            self.clipboard_owner.terminate()
            self.clipboard_owner.wait(timeout=10)
            self.clipboard_owner = None

    # -- service side ------------------------------------------------------------------------------

    def service_holdings(self):
        """What the service keeps for its users: rows of their media and tasks, and files."""
        db_files = glob.glob(os.path.join(self.server_data, "*.db")) + glob.glob(
            os.path.join(self.server_data, "*.sqlite*"))
        rows = {}
        for db in db_files:
            if db.endswith(("-wal", "-shm")):
                continue
            connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
            try:
                for table in ("uploads", "faces", "tasks"):
                    try:
                        rows[table] = connection.execute(
                            f"SELECT COUNT(*) FROM {table}").fetchone()[0]
                    except sqlite3.Error:
                        pass
            finally:
                connection.close()
        files = [p for p in glob.glob(os.path.join(self.server_data, "users", "**"),
                                      recursive=True) if os.path.isfile(p)]
        return rows, files


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:48]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--photos", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--analytics-key", default="")
    options = parser.parse_args()

    from steps import steps_of
    walk = Walk(options)
    try:
        return walk.run(steps_of(walk))
    finally:
        walk.stop()


if __name__ == "__main__":
    sys.exit(main())
