# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The Harkavel developers
"""Nautilus's "Scan with Harkavel" for files and folders, one or many (nautilus-python).

The selection goes to the running Harkavel over D-Bus through gapplication, as URIs: a URI is
percent-encoded, so any name reaches the program as the file system's bytes. Harkavel starts
when none runs.
"""

import os
import subprocess

APPLICATION_ID = "net.harkavel.Harkavel"

# The menu's texts in the languages Harkavel speaks: (label, tip).
TEXTS = {
    "en": ("Scan with Harkavel", "Scan the selected files and folders for viruses"),
    "de": ("Mit Harkavel prüfen", "Die gewählten Dateien und Ordner auf Viren prüfen"),
    "es": ("Analizar con Harkavel", "Analizar en busca de virus los archivos y carpetas seleccionados"),
}


def texts():
    """The menu's texts in the user's language, as gettext would choose it."""
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        for language in os.environ.get(variable, "").split(":"):
            if language[:2] in TEXTS:
                return TEXTS[language[:2]]
    return TEXTS["en"]


def scan_command(uris):
    """The command that asks Harkavel to scan these URIs."""
    return ["gapplication", "launch", APPLICATION_ID, *uris]


def scan(uris):
    # Not waited for: Nautilus stays responsive while Harkavel starts.
    subprocess.Popen(scan_command(uris), stdin=subprocess.DEVNULL)


try:
    from gi.repository import GObject, Nautilus
except ImportError:  # loaded outside Nautilus, by the tests
    Nautilus = None

if Nautilus is not None:

    class HarkavelScanMenu(GObject.GObject, Nautilus.MenuProvider):
        def get_file_items(self, *arguments):
            # Nautilus 43 passes the files only; older versions the window first.
            files = arguments[-1]
            if not files:
                return []
            label, tip = texts()
            item = Nautilus.MenuItem(name="HarkavelScanMenu::Scan", label=label, tip=tip)
            item.connect("activate", lambda *_: scan([f.get_uri() for f in files]))
            return [item]
