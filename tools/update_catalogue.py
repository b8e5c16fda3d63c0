#!/usr/bin/env python3
"""Lists the program's translatable texts and compares them with a translation.

    update_catalogue.py check LANG.po SOURCES...   exit 1 and list every text of the sources
                                                   that LANG.po leaves untranslated or fuzzy,
                                                   and every translation of a text the
                                                   sources no longer have
    update_catalogue.py texts SOURCES...           print the texts, one C string a line

Texts are what xgettext finds under the keywords _ and wxTRANSLATE, and sceneText and
sceneTextMark (the texts the views draw and the renderer reports).
"""

import subprocess
import sys
import tempfile


def unquote(parts):
    return "".join(bytes(p[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
                   for p in parts)


def read_po(path):
    """Returns {msgid: (msgstr, fuzzy)} of a .po file (no plural forms, no contexts)."""
    entries, msgid, msgstr, field, fuzzy = {}, [], [], None, False

    def flush():
        if field is not None:
            entries[unquote(msgid)] = (unquote(msgstr), fuzzy)

    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("#,") and "fuzzy" in line:
                fuzzy = True
            elif line.startswith("msgid "):
                flush()
                msgid, msgstr, field = [line[6:]], [], "id"
            elif line.startswith("msgstr "):
                msgstr, field = [line[7:]], "str"
            elif line.startswith('"') and field:
                (msgid if field == "id" else msgstr).append(line)
            elif not line:
                flush()
                field, fuzzy, msgid, msgstr = None, False, [], []
    flush()
    entries.pop("", None)
    return entries


def source_texts(sources):
    with tempfile.NamedTemporaryFile(suffix=".pot") as pot:
        subprocess.run(["xgettext", "--language=C++", "--keyword=_", "--keyword=wxTRANSLATE",
                        "--keyword=sceneText", "--keyword=sceneTextMark",
                        "--from-code=UTF-8", "--no-location", "--force-po", "-o", pot.name]
                       + sources, check=True)
        return set(read_po(pot.name))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "texts":
        for text in sorted(source_texts(sys.argv[2:])):
            print(repr(text))
        return 0
    if len(sys.argv) < 4 or sys.argv[1] != "check":
        sys.exit(__doc__)
    po = read_po(sys.argv[2])
    texts = source_texts(sys.argv[3:])
    missing = sorted(t for t in texts if t not in po or not po[t][0] or po[t][1])
    stale = sorted(t for t in po if t not in texts)
    for t in missing:
        print(f"untranslated: {t!r}")
    for t in stale:
        print(f"no longer in the program: {t!r}")
    print(f"{len(texts) - len(missing)} of {len(texts)} texts translated")
    return 1 if missing or stale else 0


if __name__ == "__main__":
    sys.exit(main())
