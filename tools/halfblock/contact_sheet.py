#!/usr/bin/env python3
"""The contact sheet of the eleven screens: renders each with ansilove (80x25, 9-pixel
cells) and lays them out three across, in the image table's order, each named under it.

    contact_sheet.py ART_DIR OUT.png
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

ORDER = ["main_menu", "roster", "app_asset", "app_personal", "app_done", "app_distro",
         "app_coder", "app_intro", "app_artist", "about", "music"]
WIDTH, HEIGHT, LABEL, GAP, ACROSS = 720, 400, 18, 12, 3


def render(path, out):
    subprocess.run(["ansilove", "-q", "-f", "80x25", "-b", "9", "-o", out, path], check=True,
                   stdout=subprocess.DEVNULL)
    picture = Image.open(out).convert("RGB")
    full = Image.new("RGB", (WIDTH, HEIGHT))
    full.paste(picture, (0, 0))
    return full


def main(art_dir, out):
    rows = (len(ORDER) + ACROSS - 1) // ACROSS
    sheet = Image.new("RGB", (ACROSS * WIDTH + (ACROSS + 1) * GAP,
                              rows * (HEIGHT + LABEL) + (rows + 1) * GAP), (32, 32, 32))
    draw = ImageDraw.Draw(sheet)
    with tempfile.TemporaryDirectory() as tmp:
        for i, name in enumerate(ORDER):
            x = GAP + (i % ACROSS) * (WIDTH + GAP)
            y = GAP + (i // ACROSS) * (HEIGHT + LABEL + GAP)
            sheet.paste(render(os.path.join(art_dir, name + ".ans"),
                               os.path.join(tmp, name + ".png")), (x, y))
            draw.text((x + 2, y + HEIGHT + 3), f"{i}  {name}.ans", fill=(200, 200, 200))
    sheet.save(out, optimize=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
