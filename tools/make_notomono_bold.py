#!/usr/bin/python3
"""Makes assets/fonts/NotoMono-Bold.ttf from Noto Sans Mono Bold.

Noto Mono ships a Regular face only. Noto Sans Mono is the same design
(same 0.6 em advance, same glyph shapes) with a real Bold, so its Bold face is
renamed into the "Noto Mono" family: the console then registers one family
with two weights and bold text is real bold instead of a smeared Regular.
The font stays under the SIL Open Font License (assets/fonts/OFL.txt); Noto
declares no Reserved Font Name.

The Bold face keeps only the characters the Regular face has: Noto Sans Mono
also holds combining marks and wide symbols, and with them fontconfig no longer
counts the family as monospaced.

Usage (needs python3-fonttools; run once, the result is committed):
    /usr/bin/python3 tools/make_notomono_bold.py \
        /usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf assets/fonts/NotoMono-Regular.ttf \
        assets/fonts/NotoMono-Bold.ttf
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "Noto Mono"
NAMES = {
    1: FAMILY,                          # family
    2: "Bold",                          # subfamily
    3: "2.006;GOOG;NotoMono-Bold",      # unique id
    4: FAMILY + " Bold",                # full name
    6: "NotoMono-Bold",                 # PostScript name
}


def main(source: str, regular: str, target: str) -> None:
    font = TTFont(source)
    cmap = font.getBestCmap()
    advance = font["hmtx"].metrics
    # Characters the Regular face has, in the one cell width (marks take none).
    cell = advance[cmap[ord("0")]][0]
    keep = {u for u in set(TTFont(regular).getBestCmap()) & set(cmap) if advance[cmap[u]][0] in (0, cell)}
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.layout_features = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=keep)
    subsetter.subset(font)
    name = font["name"]
    # Typographic family names would take precedence over the renamed family.
    name.names = [r for r in name.names if r.nameID not in (16, 17, 21, 22)]
    for record in name.names:
        if record.nameID in NAMES:
            record.string = NAMES[record.nameID]
    if font["OS/2"].usWeightClass != 700:
        sys.exit("the source is not a bold face")
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3])
