#!/usr/bin/env python3
"""Writes a notes file as the program keeps it to standard output: COUNT notes (argument),
newest first, about 1 KiB of text in a few lines each. The notes benchmarks' sample data."""
import json
import sys
import uuid

count = int(sys.argv[1])
notes = []
for i in range(count):
    text = "Заметка %d\n" % i
    while len(text) < 560:
        text += "строка текста с числом %d / " % (i * 7 + len(text))
    at = 700000000 + (count - i) * 37.25
    notes.append({"id": str(uuid.uuid4()).upper(), "text": text, "created": at, "updated": at})
json.dump(notes, sys.stdout, ensure_ascii=False, separators=(",", ":"))
