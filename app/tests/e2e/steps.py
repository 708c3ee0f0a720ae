"""The steps of the end-to-end walk, in the order a new user takes them."""

import os
import re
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
    }
    subprocess.run(["convert", os.path.join(photos, "astronaut.png"), "-resize", "x600",
                    os.path.join(photos, "grace_hopper.jpg"), "-resize", "x600", "+append",
                    "-quality", "92", media["two"]], check=True)
    subprocess.run(["cp", os.path.join(photos, "grace_hopper.jpg"), media["portrait"]],
                   check=True)
    subprocess.run(["cp", os.path.join(photos, "astronaut.png"), media["keyboard_source"]],
                   check=True)
    for name, seconds in (("clip", 2), ("long_clip", 5)):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-loop", "1", "-i",
                        media["portrait"], "-f", "lavfi", "-i",
                        f"sine=frequency=440:duration={seconds}", "-t", str(seconds), "-r", "15",
                        "-vf", "scale=360:-2,format=yuv420p", "-c:v", "libx264", "-preset",
                        "veryfast", "-c:a", "aac", "-shortest", media[name]], check=True)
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

    def selected_face():
        for control in face_buttons():
            if re.search(chosen_face, control.name):
                return control
        return None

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

    def swap_video():
        open_target_picker()
        walk.pick_file(media["clip"])
        walk.wait_overlays_gone(timeout=120)
        walk.no_error_box()
        walk.tap(T("swapIt"))
        walk.see("the swap overlay", name=T("doingMagic"))
        walk.check_accessibility("swapping", overlay=T("doingMagic"))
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
        ("swap onto a video with sound", swap_video),
        ("quit and restart during a video swap", restart_during_video_swap),
        ("delete all content from settings", delete_all_content),
        ("a whole photo swap with the keyboard only", keyboard_only_swap),
        ("quit", quit_app),
    ]


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""
