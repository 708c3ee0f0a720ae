"""The steps of the end-to-end walk, in the order a new user takes them."""

import glob
import json
import os
import re
import sqlite3
import subprocess
import time

import pyatspi

from screen import StepFailed
from texts import T, text_pattern


def prepare_media(walk):
    """The user's Pictures folder: a photo of two people, a portrait, and two short clips with
    sound made from the portrait."""
    photos = walk.o.photos
    pictures = walk.pictures
    os.makedirs(pictures, exist_ok=True)
    media = {
        "two": os.path.join(pictures, "two_people.jpg"),
        "portrait": os.path.join(pictures, "grace_hopper.jpg"),
        "clip": os.path.join(pictures, "hopper_clip.mp4"),
        "long_clip": os.path.join(pictures, "hopper_long_clip.mp4"),
        "keyboard_source": os.path.join(pictures, "astronaut.png"),
        # Kept outside Pictures: it reaches the app only through the clipboard.
        "paste_picture": os.path.join(walk.o.work, "pasted_hopper.png"),
    }
    subprocess.run(["convert", os.path.join(photos, "astronaut.png"), "-resize", "x600",
                    os.path.join(photos, "grace_hopper.jpg"), "-resize", "x600", "+append",
                    "-quality", "92", media["two"]], check=True)
    subprocess.run(["cp", os.path.join(photos, "grace_hopper.jpg"), media["portrait"]],
                   check=True)
    subprocess.run(["cp", os.path.join(photos, "astronaut.png"), media["keyboard_source"]],
                   check=True)
    subprocess.run(["convert", os.path.join(photos, "grace_hopper.jpg"), "-resize", "x500",
                    media["paste_picture"]], check=True)
    # The long clip must outlast seeing the swap overlay, the swap stored as pending and a quit:
    # the video swap got through 20 s of small frames (360 px, 15 a second) in under 3 s, before
    # the overlay was seen; twice the frames, each four times as big, take it about 10 s.
    for name, seconds, width, rate in (("clip", 2, 360, 15), ("long_clip", 20, 720, 30)):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-loop", "1", "-i",
                        media["portrait"], "-f", "lavfi", "-i",
                        f"sine=frequency=440:duration={seconds}", "-t", str(seconds), "-r",
                        str(rate), "-vf", f"scale={width}:-2,format=yuv420p", "-c:v", "libx264",
                        "-preset", "veryfast", "-c:a", "aac", "-shortest", media[name]],
                       check=True)
    return media


def steps_of(walk):
    media = {}
    face = text_pattern("a11yFace")
    chosen_face = text_pattern("a11yFaceSelected")

    def screen():
        return walk.screen

    def face_buttons():
        return [c for c in screen().controls() if c.role == pyatspi.ROLE_PUSH_BUTTON
                and (re.search(face, c.name) or re.search(chosen_face, c.name))]

    def selected_face(controls=None):
        for control in controls if controls is not None else face_buttons():
            if re.search(chosen_face, control.name):
                return control
        return None

    def target_face_buttons():
        """The face row over the target picture, left to right."""
        areas = screen().find(pattern=target_area)
        if not areas:
            return []
        return sorted((f for f in face_buttons() if f.inside(areas[0])), key=lambda c: c.x)

    def source_face_buttons():
        areas = screen().find(pattern=target_area)
        return [f for f in face_buttons() if not (areas and f.inside(areas[0]))]

    # The target area is named for what it holds: nothing yet, or a chosen photo or video.
    target_area = "^(" + re.escape(T("uploadTarget")) + "|" + re.escape(T("a11yTargetChosen")) + ")$"

    def is_target_area(control):
        return re.search(target_area, control.name) is not None

    def wait_home(timeout=60):
        walk.see("the home screen's target area", timeout=timeout, pattern=target_area)

    def open_target_picker():
        screen().click(walk.see_settled("the target area", pattern=target_area))
        walk.see("the target picker sheet", name=T("swapTarget"))

    def result_stack(timeout=60):
        return walk.see("the result screen", timeout=timeout, name=T("a11yCompareStack"))

    def back_to_home():
        for _ in range(3):
            if screen().find(pattern=target_area) and not screen().find(name=T("a11yCompareStack")):
                return
            screen().key("Escape")
            time.sleep(0.6)
        wait_home(10)

    # -- steps -------------------------------------------------------------------------------

    def first_start():
        media.update(prepare_media(walk))
        walk.start_server()
        walk.write_bundle()
        walk.launch()
        # The splash stays 2.92 s; a slow start (sanitizers) may be past it when the tree is read.
        seen = screen().wait_until("the splash or the first onboarding page", lambda cs: any(
            re.search(text_pattern("splashVersion"), c.name) or c.name == T("maintainPrivacy")
            for c in cs), timeout=60)
        if any(re.search(text_pattern("splashVersion"), c.name) for c in seen):
            walk.shot("splash")
            walk.check_accessibility("splash")

    def onboarding_first_page():
        walk.see("the first onboarding page", timeout=30, name=T("maintainPrivacy"))
        walk.check_accessibility("onboarding page 1")
        walk.tap(T("next"))

    def onboarding_second_page():
        walk.see("the second onboarding page", name=T("makeRealisticSwaps"))
        walk.check_accessibility("onboarding page 2")
        walk.shot("second-page")
        walk.tap(T("next"))

    def home_screen():
        wait_home()
        walk.button(T("swapHistory"))
        walk.button(T("settings"))
        walk.see("the source area", name=T("uploadSource"))
        walk.no_error_box()
        walk.check_accessibility("home")

    def pick_source_photo():
        screen().click(walk.see_settled("the source area", name=T("uploadSource")))
        walk.see("the source picker sheet", name=T("sourceFace"))
        walk.pick_file(media["two"])
        walk.wait_overlays_gone()
        walk.no_error_box()
        screen().wait_until("two faces in the face row", lambda cs: len(face_buttons()) >= 2,
                            timeout=30)
        if selected_face() is None:
            raise StepFailed("no face is selected after the upload")
        walk.check_accessibility("home with faces")

    def pick_another_face():
        before = selected_face()
        other = next(f for f in face_buttons() if f.name != before.name)
        screen().click(other)
        screen().wait_until("the other face selected",
                            lambda cs: (selected_face() or before).name != before.name, 10)

    def pick_target_photo():
        open_target_picker()
        walk.pick_file(media["portrait"])
        walk.wait_overlays_gone()
        walk.no_error_box()
        walk.button(T("swapIt"))
        walk.check_accessibility("home ready to swap")

    def swap_photo():
        walk.tap(T("swapIt"))
        stack = result_stack(timeout=120)
        walk.no_error_box()
        time.sleep(1)
        path = walk.shot("result")
        if screen().spread(path, (stack.x, stack.y, stack.width, stack.height)) < 0.02:
            raise StepFailed("the result screen shows no picture")
        walk.button(T("save"))
        walk.button(T("share"))
        walk.button(T("swapHistory"))
        walk.button(T("settings"))
        walk.check_accessibility("result")

    def drag_divider():
        stack = result_stack()
        before = walk.shot("before-drag")
        box = (stack.x, stack.y, stack.width, stack.height)
        shots = {}

        def look():
            time.sleep(0.4)
            shots["during"] = walk.shot("dragging")

        start = (stack.x + 20, stack.y + stack.height // 2)
        end = (stack.x + stack.width * 3 // 4, stack.y + stack.height // 2)
        screen().drag(start, end, hold=look)
        # Only the face differs between result and original: a small share of the whole area.
        if screen().difference(before, shots["during"], box) < 0.002:
            raise StepFailed("dragging across the result did not uncover the original")
        time.sleep(0.5)
        after = walk.shot("released")
        if screen().difference(before, after, box) > 0.0015:
            raise StepFailed("the divider did not return when the drag ended")

    def save_result():
        folder = os.path.join(walk.pictures, "Pellora")
        before = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        walk.tap(T("save"))
        walk.see("the saved note", pattern=text_pattern("savedToFolder"))
        walk.check_accessibility("saved note", overlay=T("success"))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            now = set(os.listdir(folder)) if os.path.isdir(folder) else set()
            if now - before:
                break
            time.sleep(0.2)
        else:
            raise StepFailed(f"no new file in {folder}")
        walk.tap(T("ok"))
        screen().wait_gone("the saved note", name=T("success"))

    def reopen_from_history():
        walk.tap(T("swapHistory"))
        walk.see("the history sheet", name=T("swapHistory"), role=pyatspi.ROLE_HEADING)
        thumb = walk.see_settled("a swap in the history", pattern=text_pattern("a11yHistoryPhoto"))
        walk.check_accessibility("history")
        screen().click(thumb)
        screen().wait_gone("the history sheet", name=T("swapHistory"), role=pyatspi.ROLE_HEADING)
        result_stack()
        # Two result screens are stacked now; Escape and the mouse's back button pop one each.
        screen().key("Escape")
        time.sleep(0.6)
        result_stack(timeout=5)
        screen().click_at(screen().find(name=T("a11yCompareStack"))[0].center[0], 400, button=8)
        wait_home(10)
        time.sleep(0.5)
        if screen().find(name=T("a11yCompareStack")):
            raise StepFailed("the result screen is still up after two backs")

    def swap_group_photo():
        # The same two people as the source photo: the source's first face goes onto the
        # target's second person, so that the swap changes that person plainly.
        first_source = next((f for f in source_face_buttons() if f.name.startswith(
            T("a11yFace", 1, 2))), None)
        if first_source is None:
            raise StepFailed(f"no first face in the source row: {source_face_buttons()}")
        screen().click(first_source)
        screen().wait_until("the source's first face selected", lambda cs: (
            selected_face(source_face_buttons()) or first_source).name == T(
                "a11yFaceSelected", 1, 2), 10)
        open_target_picker()
        walk.pick_file(media["two"])
        walk.wait_overlays_gone()
        walk.no_error_box()
        screen().wait_until("two faces over the target",
                            lambda cs: len(target_face_buttons()) == 2, timeout=30)
        faces = target_face_buttons()
        if not re.search(chosen_face, faces[0].name) or re.search(chosen_face, faces[1].name):
            raise StepFailed(f"the target's first face is not the default: {faces}")
        walk.shot("group-photo")
        walk.check_accessibility("home with a group photo")
        screen().click(faces[1])
        screen().wait_until("the target's second face selected", lambda cs: (
            lambda row: len(row) == 2 and re.search(chosen_face, row[1].name)
            and not re.search(chosen_face, row[0].name))(target_face_buttons()), 10)
        boxes, uploaded_size = target_face_boxes(walk.server_data)
        if len(boxes) != 2:
            raise StepFailed(f"the service keeps {len(boxes)} faces of the target, not 2")
        history = newest_history(walk)
        walk.tap(T("swapIt"))
        result_stack(timeout=120)
        walk.no_error_box()
        deadline = time.monotonic() + 20
        while newest_history(walk) == history:
            if time.monotonic() > deadline:
                raise StepFailed("the group photo's swap was not kept in the history")
            time.sleep(0.2)
        folder = newest_history(walk)
        walk.shot("group-result")
        original = glob.glob(os.path.join(folder, "original_content.*"))[0]
        result = glob.glob(os.path.join(folder, "result_content.*"))[0]
        kept_size = image_size(original)
        first, second = (changed_share(original, result, scaled(box, uploaded_size, kept_size))
                         for box in boxes)
        print(f"[e2e]   target faces {boxes} in {uploaded_size}, kept as {kept_size}", flush=True)
        print(f"[e2e]   changed in the first person's face {first:.3f}, "
              f"in the second's {second:.3f}", flush=True)
        if second < 0.05:
            raise StepFailed(f"the swap did not change the second person ({second:.3f} of the "
                             "face's pixels changed)")
        if first > 0.01:
            raise StepFailed(f"the swap changed the first person too ({first:.3f} of the face's "
                             "pixels changed)")
        back_to_home()

    def paste_pictures():
        # A picture itself on the clipboard, pasted with Ctrl+V: it becomes the target.
        target_file = os.path.join(walk.documents(), "target", "swap_target.jpg")
        before = os.stat(target_file).st_mtime_ns if os.path.exists(target_file) else None
        walk.clipboard(media["paste_picture"], "image/png")
        walk.see("the Paste entry", name=T("paste"), role=pyatspi.ROLE_PUSH_BUTTON)
        walk.shot("paste-offered")
        walk.check_accessibility("home with something to paste")
        # Ctrl+V goes to the area that has the keyboard.
        screen().tab_to("the target area", is_target_area)
        screen().key("ctrl+v")
        walk.wait_overlays_gone()
        walk.no_error_box()
        deadline = time.monotonic() + 30
        while not os.path.exists(target_file) or os.stat(target_file).st_mtime_ns == before:
            if time.monotonic() > deadline:
                raise StepFailed("the pasted picture did not become the target")
            time.sleep(0.2)
        # One face only: drawn over the target, nothing to choose (a picture, not a button).
        screen().wait_until("the pasted picture's face over the target", lambda cs: any(
            c.name == T("a11yFaceSelected", 1, 1) and c.inside(area)
            for c in cs for area in screen().find(pattern=target_area, controls=cs)), timeout=30)
        if image_size(target_file) != image_size(media["paste_picture"]):
            raise StepFailed(f"the target is {image_size(target_file)}, the pasted picture "
                             f"{image_size(media['paste_picture'])}")
        walk.button(T("swapIt"))
        # A file on the clipboard, pasted with the source area's "Paste" entry: its faces join
        # the row as a picked file's would.
        row_before = sorted(f.name for f in source_face_buttons())
        walk.clipboard("file://" + media["keyboard_source"], "text/uri-list")
        target = walk.see("the target area", pattern=target_area)
        screen().wait_until("the face area's Paste entry", lambda cs: any(
            not c.inside(target) for c in screen().find(name=T("paste"), controls=cs)), 10)
        entry = next(c for c in screen().find(name=T("paste")) if not c.inside(target))
        screen().click(entry)
        walk.wait_overlays_gone()
        walk.no_error_box()
        # The row is the service's faces after the upload: another count of faces than before.
        screen().wait_until("the pasted file's faces in the row", lambda cs: (
            lambda row: row and row != row_before)(sorted(f.name for f in source_face_buttons())),
            timeout=30)
        walk.clear_clipboard()

    def swap_video():
        open_target_picker()
        walk.pick_file(media["clip"])
        walk.wait_overlays_gone(timeout=120)
        walk.no_error_box()
        walk.tap(T("swapIt"))
        # A short clip can be swapped between two looks at the screen: the overlay or the result
        # it leads to shows the swap started. The overlay's own check is made on the long clip.
        screen().wait_until("the swap overlay or its result", lambda cs: any(
            screen().find(controls=cs, name=name) for name in (T("doingMagic"),
                                                                 T("a11yCompareStack"))),
            timeout=30)
        result_stack(timeout=240)
        walk.no_error_box()
        walk.check_accessibility("video result")
        back_to_home()

    def restart_during_video_swap():
        open_target_picker()
        walk.pick_file(media["long_clip"])
        walk.wait_overlays_gone(timeout=120)
        walk.tap(T("swapIt"))
        walk.see("the swap overlay", name=T("doingMagic"))
        walk.check_accessibility("swapping", overlay=T("doingMagic"))
        deadline = time.monotonic() + 60
        while "pending_task" not in read(walk.config_file):
            if time.monotonic() > deadline:
                raise StepFailed("the swap was never stored as pending")
            time.sleep(0.2)
        walk.shot("before-quit")
        walk.quit_app()
        walk.launch()
        # Nobody touches the app now: a result screen can only come from the stored swap
        # picked up again (the swap overlay shows while it still runs).
        result_stack(timeout=240)
        walk.shot("resumed")
        walk.no_error_box()
        back_to_home()

    def delete_all_content():
        walk.tap(T("settings"))
        walk.see("the settings sheet", name=T("settings"), role=pyatspi.ROLE_HEADING)
        walk.check_accessibility("settings")
        walk.tap(T("deleteUserContent"))
        walk.see("the confirmation", name=T("deleteContentConfirmation"))
        walk.check_accessibility("delete confirmation", overlay=T("pleaseConfirm"))
        walk.tap(T("yes"))
        walk.wait_overlays_gone(timeout=60)
        walk.no_error_box()
        walk.tap(T("swapHistory"))
        walk.see("the history sheet", name=T("swapHistory"), role=pyatspi.ROLE_HEADING)
        time.sleep(1)
        left = (screen().find(pattern=text_pattern("a11yHistoryPhoto"))
                + screen().find(pattern=text_pattern("a11yHistoryVideo")))
        if left:
            raise StepFailed(f"the history still shows {left}")
        rows, files = walk.service_holdings()
        if "tasks" not in rows:
            raise StepFailed(f"cannot read the service's database in {walk.server_data}")
        if any(rows.values()) or files:
            raise StepFailed(f"the service still holds rows {rows} and files {files[:5]}")
        screen().key("Escape")
        screen().wait_gone("the history sheet", name=T("swapHistory"), role=pyatspi.ROLE_HEADING)

    def keyboard_only_swap():
        wait_home()
        screen().tab_to("the source area", lambda c: c.name == T("uploadSource"))
        screen().key("Return")
        walk.see("the source picker sheet", name=T("sourceFace"))
        walk.pick_file(media["keyboard_source"])
        walk.wait_overlays_gone()
        screen().wait_until("a face in the face row", lambda cs: selected_face() is not None, 30)
        screen().tab_to("the target area", is_target_area)
        screen().key("space")
        walk.see("the target picker sheet", name=T("swapTarget"))
        walk.pick_file(media["portrait"])
        walk.wait_overlays_gone()
        screen().tab_to("the swap button", lambda c: c.name == T("swapIt"))
        screen().key("Return")
        result_stack(timeout=120)
        walk.no_error_box()
        screen().key("Escape")
        wait_home(10)

    def quit_app():
        walk.quit_app()

    return [
        ("first start shows the splash", first_start),
        ("onboarding, first page", onboarding_first_page),
        ("onboarding, second page", onboarding_second_page),
        ("home screen", home_screen),
        ("pick a source photo and see its faces", pick_source_photo),
        ("pick another face", pick_another_face),
        ("pick a target photo", pick_target_photo),
        ("swap the photo", swap_photo),
        ("drag the divider on the result", drag_divider),
        ("save the result", save_result),
        ("reopen the swap from the history", reopen_from_history),
        ("swap onto a group photo, the second person chosen", swap_group_photo),
        ("paste a picture and a file", paste_pictures),
        ("swap onto a video with sound", swap_video),
        ("quit and restart during a video swap", restart_during_video_swap),
        ("delete all content from settings", delete_all_content),
        ("a whole photo swap with the keyboard only", keyboard_only_swap),
        ("quit", quit_app),
    ]


def target_face_boxes(service_data):
    """The boxes (x, y, w, h) of the target's faces the service found, in the order the face
    row shows them, and the size (w, h) of the picture they were found in (the upload, which the
    app may have made smaller than the picked file). The row orders the faces' addresses
    (".../faces/ID.png", one prefix) by their text, descending."""
    boxes, size = [], None
    for db in glob.glob(os.path.join(service_data, "*.db")) + glob.glob(
            os.path.join(service_data, "*.sqlite")):
        connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
        try:
            rows = connection.execute(
                "SELECT id, data FROM faces WHERE role = 'target'").fetchall()
            upload = connection.execute(
                "SELECT path FROM uploads WHERE role = 'target'").fetchone()
        except sqlite3.Error:
            continue
        finally:
            connection.close()
        rows.sort(key=lambda row: f"{row[0]}.png", reverse=True)
        boxes += [tuple(json.loads(data)["box"]) for (_, data) in rows]
        if upload:
            size = image_size(os.path.join(service_data, upload[0]))
    return boxes, size


def scaled(box, from_size, to_size):
    sx, sy = to_size[0] / from_size[0], to_size[1] / from_size[1]
    x, y, w, h = box
    return round(x * sx), round(y * sy), max(1, round(w * sx)), max(1, round(h * sy))


def newest_history(walk):
    folders = glob.glob(os.path.join(walk.documents(), "history", "*"))
    return max(folders, key=lambda f: float(os.path.basename(f)), default=None)


def image_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path + "[0]"], capture_output=True,
                         text=True, check=True)
    return tuple(int(v) for v in out.stdout.split())


def changed_share(original, result, box):
    """The share (0..1) of the pixels inside box (x, y, w, h) that differ plainly between two
    pictures of the same size; JPEG's own noise stays below the threshold."""
    x, y, w, h = box
    crop = f"{w}x{h}+{x}+{y}"
    out = subprocess.run(["convert", "(", original, "-crop", crop, "+repage", ")",
                          "(", result, "-crop", crop, "+repage", ")",
                          "-compose", "difference", "-composite", "-colorspace", "Gray",
                          "-threshold", "12%", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True)
    return float(out.stdout.strip() or 0)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""
