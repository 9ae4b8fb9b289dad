#!/usr/bin/python3
"""Printable-ASCII subsets of a few Debian fonts, as a PDF producer embeds them,
and their advance widths (1/1000 em, codes 32..126) for the corpus generator.
    font_subsets.py <out folder> <font.ttf>...
Writes <name>.ttf and <name>.widths (one line of 95 numbers) per font."""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for src in sys.argv[2:]:
    name = os.path.splitext(os.path.basename(src))[0]
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.notdef_outline = True
    font = TTFont(src)
    sub = subset.Subsetter(options)
    sub.populate(unicodes=range(32, 127))
    sub.subset(font)
    font.save(os.path.join(out, name + ".ttf"))
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    em = font["head"].unitsPerEm
    widths = [round(hmtx[cmap[c]][0] * 1000 / em) if c in cmap else 0 for c in range(32, 127)]
    with open(os.path.join(out, name + ".widths"), "w") as f:
        f.write(" ".join(map(str, widths)) + "\n")
