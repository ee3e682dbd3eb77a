#!/usr/bin/env python3
"""Redraws the artwork of the screens in src/screens/art with the half-block tools, keeping
every other cell of each file as it is.

    draw.py ART_DIR [NAME...]    NAME: main_menu roster app_intro app_done music (all when none)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import halfblock as hb  # noqa: E402
import logo  # noqa: E402

L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL


def main_menu(screen):
    for row in range(9):
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    ramp = [(M, 3, 1), (F, 3, 0), (F, 3, 0), (M, 11, 3), (F, 11, 0)]
    logo.draw(screen, 0, ramp, lambda t: 1 if t < 0.15 else 3 if t < 0.5 else 11, 1)


def roster(screen):
    for row in range(5, 14):
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    # Strictly brighter step by step: 62, 104, 161, 204 (and the white gleam, 255).
    ramp = [(M, 9, 1), (F, 9, 0), (F, 9, 0), (M, 11, 3), (F, 11, 0)]
    logo.draw(screen, 5, ramp, lambda t: 1 if t < 0.15 else 9 if t < 0.5 else 11 if t < 0.93 else 15, 1)


DRAWINGS = {"main_menu": main_menu, "roster": roster}


def run(art_dir, names):
    for name in names or DRAWINGS:
        path = os.path.join(art_dir, name + ".ans")
        screen = hb.Screen.read(path)
        DRAWINGS[name](screen)
        screen.write(path)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    run(sys.argv[1], sys.argv[2:])
