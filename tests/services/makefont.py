#!/usr/bin/env python3
"""Writes a copy of a TrueType font under another family name, for font-folder tests.
   makefont.py SOURCE DESTINATION FAMILY [--collection]
--collection writes a TrueType collection (.ttc) holding the one renamed face."""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

source, destination, family = sys.argv[1:4]
font = TTFont(source)
names = font["name"]
for record in list(names.names):
    if record.nameID in (1, 4, 16, 21):
        names.setName(family, record.nameID, record.platformID, record.platEncID, record.langID)
    elif record.nameID == 6:
        names.setName(family.replace(" ", "") + "-Regular", 6, record.platformID,
                      record.platEncID, record.langID)
if "--collection" in sys.argv[4:]:
    collection = TTCollection()
    collection.fonts.append(font)
    collection.save(destination)
else:
    font.save(destination)
