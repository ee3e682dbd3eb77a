#!/usr/bin/env python3
"""Tests of the half-block tools: python3 -m unittest discover -s tools/halfblock"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import draw  # noqa: E402
import halfblock as hb  # noqa: E402
import logo  # noqa: E402
from shapes import raster  # noqa: E402

ART = os.path.join(HERE, "..", "..", "src", "screens", "art")


class PairsTest(unittest.TestCase):
    CASES = [
        # top, bottom -> character, foreground, background
        ((0, 0), (hb.BLANK, 7, 0)),
        ((9, 9), (hb.FULL, 9, 0)),
        ((4, 4), (hb.FULL, 4, 0)),
        ((11, 3), (hb.UPPER, 11, 3)),
        ((3, 11), (hb.LOWER, 11, 3)),
        ((0, 3), (hb.LOWER, 3, 0)),  # black stays the background
        ((3, 0), (hb.UPPER, 3, 0)),
        ((1, 3), (hb.UPPER, 1, 3)),
    ]

    def test_two_pixels_become_one_cell(self):
        for (top, bottom), cell in self.CASES:
            screen = hb.Screen()
            screen.put_pair(0, 0, top, bottom)
            self.assertEqual(screen.cells[0][0], list(cell), (top, bottom))
            self.assertEqual(screen.pixel_pair(0, 0), (top, bottom))

    def test_two_bright_colours_have_no_cell(self):
        with self.assertRaises(ValueError):
            hb.Screen().put_pair(0, 0, 11, 9)


# The VGA palette's luminance of the colours 0-15, for ordering the steps of a ladder.
VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
       (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
       (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
COVER = {hb.FULL: 1.0, hb.DARK: 0.75, hb.MEDIUM: 0.5, hb.LIGHT: 0.25}


def brightness(cell):
    ch, fg, bg = cell[:3]

    def lum(c):
        r, g, b = VGA[c]
        return 0.2126 * r + 0.7152 * g + 0.0722 * b

    return COVER[ch] * lum(fg) + (1 - COVER[ch]) * lum(bg)


class LogoTest(unittest.TestCase):
    def test_every_ladder_rises_in_brightness(self):
        for ladder in (draw.MAIN_LADDER, draw.ROSTER_LADDER):
            values = [brightness(cell) for cell in ladder]
            self.assertEqual(values, sorted(values))

    def test_shades_pair_with_their_own_colours_only(self):
        L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL
        cases = [
            ((D, 9, 1), (F, 1, 0), True),
            ((F, 9, 0), (M, 9, 1), True),
            ((M, 9, 1), (L, 9, 1), True),
            ((M, 11, 3), (F, 9, 0), False),
            ((M, 11, 3), (L, 9, 1), False),
            ((F, 9, 0), (F, 1, 0), False),  # two solids are a pair of halves
        ]
        for one, other, want in cases:
            self.assertEqual(logo.shaded(one, other), want, (one, other))

    def test_the_x_strokes_cross_one_in_front_over_an_open_seam(self):
        shape = draw.LOGO_SHAPE
        mask = logo.pixels(shape, logo.TOP)
        front, _ = (raster(logo.shifted_down(s, logo.TOP)) for s in logo.crossing(**shape))
        x_pixels = {(x, y) for y in range(len(mask)) for x in range(63, 80) if mask[y][x]}
        ahead = {p for p in x_pixels if front[p[1]][p[0]]}
        behind = x_pixels - ahead

        def pieces(pixels):
            left, found = set(pixels), []
            while left:
                piece, todo = set(), [left.pop()]
                while todo:
                    x, y = todo.pop()
                    piece.add((x, y))
                    for near in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                        if near in left:
                            left.discard(near)
                            todo.append(near)
                found.append(piece)
            return found

        # The stroke in front runs unbroken from the top to the baseline; the one behind
        # shows as two pieces, one above it on the right, one below it on the left.
        self.assertEqual(len(pieces(ahead)), 1)
        self.assertEqual({y for _, y in ahead}, {y for _, y in x_pixels})
        upper, lower = sorted(pieces(behind), key=lambda p: min(y for _, y in p))
        self.assertGreater(min(x for x, _ in upper), min(x for x, _ in ahead))
        self.assertLess(min(x for x, _ in lower), min(x for x, _ in ahead if _ > 8))
        # No pixel of the one behind touches the one in front at a side.
        for x, y in behind:
            for near in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                self.assertNotIn(near, ahead, (x, y))
        # The front stroke's left edge takes the gleam or a shade of it on every row.
        step = logo.tones(mask, logo.bevel(mask), front, [(1.6 + i * 15.6, logo.TOP,
                          12.6, logo.HEIGHT) for i in range(5)], draw.main_face, (1,))
        for y in sorted({y for _, y in ahead}):
            x = min(x for x, j in ahead if j == y)
            self.assertGreaterEqual(step[y][x], 8, f"pixel row {y}")
        # The one behind lies no brighter than the face, and darkest beside the seam, but
        # for its top edge on the cap line, which takes the gleam like every letter's top.
        face, cap = draw.main_face(2), min(y for _, y in x_pixels)
        top = sorted(x for x, y in behind if y == cap)
        self.assertEqual([step[cap][x] for x in top[:-1]],
                         [len(draw.MAIN_LADDER) - 1] * (len(top) - 1))
        for x, y in behind:
            if y > cap:
                self.assertLessEqual(step[y][x], face, (x, y))
            if any((x + i, y) in ahead for i in (-2, 2)):
                self.assertEqual(step[y][x], 0, (x, y))
        # Along every row each stroke darkens from its lit edge to its far one (the seam's
        # shadow aside), and the one behind starts a step below the one in front.
        for stroke in (ahead, behind):
            for y in {y for _, y in stroke}:
                row = [step[y][x] for x in sorted(x for x, j in stroke if j == y)
                       if not any((x + i, y) in ahead for i in (-2, -1, 1, 2))]
                self.assertEqual(row, sorted(row, reverse=True), (y, row))
        lit = [step[y][min(x for x, j in behind if j == y)] for y in range(12, 16)]
        self.assertEqual(lit, [draw.main_face(4, True)] * 4)
        self.assertLess(draw.main_face(4, True), draw.main_face(4))


    def test_the_main_logo_is_lit_on_its_left_and_fades_out_on_its_right(self):
        screen = hb.Screen()
        draw.main_menu(screen)
        mask = logo.pixels(draw.LOGO_SHAPE, logo.TOP)
        hollow = logo.counters(mask)
        front = raster(logo.shifted_down(logo.crossing(**draw.LOGO_SHAPE)[0], logo.TOP))

        def pixel(x, y):  # a shade counts as its foreground
            pair = screen.pixel_pair(x, y // 2)
            return screen.cells[y // 2][x][1] if pair is None else pair[y % 2]

        # A black margin over the cap line.
        self.assertEqual([pixel(x, 0) for x in range(80)], [0] * 80)
        for y in range(logo.TOP, logo.TOP + logo.HEIGHT):
            for x in range(1, 79):
                if hollow[y][x]:
                    continue
                if mask[y][x] and not mask[y][x - 1] and not hollow[y][x - 1] and (
                        x < 63 or front[y][x]):
                    # Every left edge outside a counter (but the X's stroke behind) is the
                    # gleam, on black or on the shadow of a bar above it (at the X's crossing
                    # the gleam may take the seam's half of a cell).
                    self.assertEqual(pixel(x, y), 11, (x, y))
                    self.assertIn(pixel(x - 1, y), (0, 1) if x < 63 else (0, 1, 11), (x, y))
                if pixel(x, y) and not pixel(x + 1, y):
                    # Every right end is blue or light blue: no cyan meets the black.
                    self.assertIn(pixel(x, y), (1, 9), (x, y))
        # The cyan face steps into the light blue through a shade: no solid cyan cell stands
        # beside a solid light blue one.
        for row in screen.cells[:9]:
            for a, b in zip(row, row[1:]):
                self.assertNotEqual({tuple(a[:2]), tuple(b[:2])}, {(hb.FULL, 3), (hb.FULL, 9)}, row)

    def test_no_dark_nub_ends_a_slanted_far_edge(self):
        for draw_screen, rows in ((draw.main_menu, range(9)), (draw.roster, range(5, 14))):
            screen = hb.Screen()
            draw_screen(screen)
            for row in rows:
                cells = [tuple(c) for c in screen.cells[row]] + [(hb.BLANK, 7, 0)]
                for column in range(1, 80):
                    if cells[column - 1][0] == hb.LIGHT and cells[column] == (hb.UPPER, 1, 0):
                        end = column
                        while cells[end] == (hb.UPPER, 1, 0):
                            end += 1
                        self.assertNotEqual(cells[end], (hb.BLANK, 7, 0), (column, row))

    def test_the_roster_logo_is_the_main_logo_in_its_own_hues(self):
        main, roster = hb.Screen(), hb.Screen()
        draw.main_menu(main)
        draw.roster(roster)
        hues = {}
        for row in range(9):
            for a, b in zip(main.cells[row], roster.cells[row + 5]):
                self.assertEqual(a[0], b[0], (row, a, b))
                # The gleam's inner band keeps its light cyan shade over cyan, so that the
                # white steps down to cyan through light cyan.
                self.assertNotEqual(tuple(b), (hb.DARK, 15, 3), (row, b))
                if tuple(a) == (hb.DARK, 11, 3):
                    self.assertEqual(a, b, row)
                    continue
                for one, other in zip(a[1:], b[1:]):
                    self.assertEqual(hues.setdefault(one, other), other, (row, a, b))
        # One colour for another, each step of the ramp still brighter than the last.
        self.assertEqual(len(set(hues.values())), len(hues))
        self.assertNotEqual(hues, {c: c for c in hues})
        luma = {c: 0.2126 * r + 0.7152 * g + 0.0722 * b for c, (r, g, b) in enumerate(
            [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
             (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
             (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)])}
        ramp = sorted(hues, key=luma.get)
        self.assertEqual(sorted(hues.values(), key=luma.get), [hues[c] for c in ramp])
        # Under it the letters stand on a dark grey floor, parted as the letters are.
        floor = [c for c in range(80) if roster.cells[14][c] == [hb.UPPER, 8, 0]]
        blank = [c for c in range(80) if roster.cells[14][c][0] == hb.BLANK]
        self.assertEqual(sorted(floor + blank), list(range(80)))
        for i in range(5):
            left = 1.6 + i * 15.6
            self.assertTrue(any(left < c < left + 12.6 for c in floor), i)
            if i < 4:
                gap = range(int(left + 12.6), int(left + 15.6) + 1)
                self.assertTrue(any(c in blank and c + 1 in blank for c in gap), i)

    def test_a_black_gap_parts_each_letter_from_the_next(self):
        screen = hb.Screen()
        draw.main_menu(screen)
        for i in range(4):  # the columns between one letter's right edge and the next's left
            gap = range(int(1.6 + i * 15.6 + 12.6), int(1.6 + (i + 1) * 15.6) + 1)
            for y in range(2 * 9):
                black = [x for x in gap if screen.pixel_pair(x, y // 2) is not None
                         and screen.pixel_pair(x, y // 2)[y % 2] == 0]
                # Two black pixels side by side on every pixel row.
                self.assertTrue(any(x + 1 in black for x in black),
                                (i, y, [screen.cells[y // 2][x] for x in gap]))


class FilesTest(unittest.TestCase):
    def test_every_screen_reads_back_as_written(self):
        for name in draw.SIGNATURES:
            screen = hb.Screen.read(os.path.join(ART, name + ".ans"))
            with tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, name + ".ans")
                screen.write(path)
                again = hb.Screen.read(path)
            self.assertEqual(again.cells, screen.cells, name)
            self.assertEqual(vars(again.sauce), vars(screen.sauce), name)

    def test_full_rows_carry_no_line_end(self):
        screen = hb.Screen()
        for column in range(hb.COLUMNS):
            screen.put(column, 0, hb.FULL, 9)
        screen.put(0, 1, ord("x"), 7)
        data = screen.encode()
        self.assertNotIn(b"\xdb\r\n", data)
        self.assertEqual(hb.Screen.read_bytes(data).cells, screen.cells)

    def test_sauce_record_is_an_80_by_25_ansi_without_ice_colours(self):
        record = hb.Sauce("t", "Kryptik", "Zarox", "19980614").record(4321)
        self.assertEqual(len(record), 128)
        self.assertEqual(int.from_bytes(record[90:94], "little"), 4321)
        self.assertEqual(record[:7], b"SAUCE00")
        self.assertEqual(record[94:96], bytes([1, 1]))
        self.assertEqual(int.from_bytes(record[96:98], "little"), 80)
        self.assertEqual(int.from_bytes(record[98:100], "little"), 25)
        self.assertEqual(record[105] & 1, 0)
        for bad in ("1998061", "1998-6-14"):
            with self.assertRaises(ValueError):
                hb.Sauce(date=bad).record()

    def test_the_art_is_what_the_drawings_draw(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in draw.SIGNATURES:
                shutil.copy(os.path.join(ART, name + ".ans"), tmp)
            draw.run(tmp, [])
            for name in draw.SIGNATURES:
                with open(os.path.join(ART, name + ".ans"), "rb") as a, \
                        open(os.path.join(tmp, name + ".ans"), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)

    def test_every_screen_is_signed_in_1998_by_a_member(self):
        aliases = {"Kryptik", "Sable", "Glasseye", "Vandal", "Morrowe", "Nightowl"}
        for name in draw.SIGNATURES:
            sauce = hb.Screen.read(os.path.join(ART, name + ".ans")).sauce
            self.assertTrue(sauce.date.startswith("1998"), name)
            self.assertEqual(sauce.group, "Zarox", name)
            self.assertTrue(set(sauce.author.split("/")) <= aliases, name)


if __name__ == "__main__":
    unittest.main()
