"""The app's texts by localisation key, read from its translation table."""

import os
import re
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSLATIONS = os.path.join(HERE, "..", "..", "resources", "translations", "pellora_en.ts")


def load_texts():
    texts = {}
    for message in ElementTree.parse(TRANSLATIONS).getroot().iter("message"):
        key = message.get("id")
        source = message.findtext("source") or ""
        translation = message.findtext("translation") or ""
        if key:
            texts[key] = translation or source
    return texts


TEXTS = load_texts()
KEYS = set(TEXTS)
# A name shaped like a key ("swapIt", "a11yTargetArea") that the table did not translate.
KEY_SHAPE = re.compile(r"^[a-z][a-z0-9]*(?:[A-Z][a-z0-9]*)+$")


def T(key, *args):
    """The text a person reads for a localisation key."""
    text = TEXTS[key]
    for index, arg in enumerate(args, start=1):
        text = text.replace(f"%{index}", str(arg))
    return text


def text_pattern(key):
    """A pattern for a text made from a key used as a format: its %N parts match anything."""
    parts = re.split(r"%\d", TEXTS[key])
    return "^" + ".*".join(re.escape(p) for p in parts) + "$"
