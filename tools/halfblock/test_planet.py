#!/usr/bin/env python3
"""Tests of the intro's picture: how a cell renders its two pixels, and the lit scene."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import halfblock as hb  # noqa: E402
import planet  # noqa: E402
from planet import RGB, cell_for, mix  # noqa: E402

SHADES = (hb.LIGHT, hb.MEDIUM, hb.DARK)


class CellTest(unittest.TestCase):
    def test_each_pair_of_pixels_takes_the_cell_that_renders_it(self):
        red = (0, 4, 12)
        cases = [
            # top, bottom, shades allowed, keep, expected cell
            (mix(12, 4, 0.5), mix(12, 4, 0.5), True, (), (hb.MEDIUM, 12, 4)),
            (mix(4, 0, 0.25), mix(4, 0, 0.25), True, (), (hb.LIGHT, 4, 0)),
            (mix(0, 4, 0.75), mix(0, 4, 0.75), True, (), (hb.LIGHT, 4, 0)),
            (RGB[12], RGB[4], True, (), (hb.UPPER, 12, 4)),
            (None, RGB[12], True, (), (hb.LOWER, 12, 0)),
            (RGB[12], RGB[12], True, (), (hb.FULL, 12, 0)),
            # where forms meet no shade: a pixel between two colours takes one of them
            (mix(12, 4, 0.75), RGB[1], False, ("top", "bottom"), (hb.UPPER, 12, 1)),
            (mix(12, 4, 0.5), RGB[1], False, ("top", "bottom"), (hb.UPPER, 12, 1)),
            # on an edge a dark shade keeps its colour, a light one turns into the sky
            (mix(4, 0, 0.75), None, False, ("top",), (hb.UPPER, 4, 0)),
            (mix(4, 0, 0.25), None, False, (), (hb.BLANK, 7, 0)),
        ]
        for top, bottom, shades, keep, expected in cases:
            colours = red + ((1,) if RGB[1] in (top, bottom) else ())
            with self.subTest(top=top, bottom=bottom, keep=keep):
                self.assertEqual(cell_for(top, bottom, colours, shades, keep), expected)


class SceneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = hb.Screen()
        planet.draw(cls.screen)

    def cell(self, column, row):
        return tuple(self.screen.cells[row][column])

    def test_the_planet_is_lit_from_the_upper_left_and_the_ring_crosses_in_front(self):
        # the gleam: one cell of yellow between two half shades of it over dark red
        self.assertEqual([self.cell(c, 5) for c in (35, 36, 37)],
                         [(hb.MEDIUM, 14, 4), (hb.FULL, 14, 0), (hb.MEDIUM, 14, 4)])
        cells = [self.cell(c, r) for r in range(16) for c in range(80)]
        self.assertIn((hb.MEDIUM, 9, 1), cells)  # a shade step where the ring turns
        self.assertEqual(self.cell(54, 5), (hb.FULL, 1, 0))  # the far arc, in dark blue
        self.assertEqual(self.cell(36, 7), (hb.FULL, 12, 0))  # the lit side
        self.assertEqual(self.cell(49, 7), (hb.FULL, 4, 0))  # the night side: dark red
        # the terminator, curved round the disc, steps every shade; below the ring, in its
        # shadow, the face begins at the half shade
        for row, shades in ((5, SHADES), (11, (hb.LIGHT, hb.MEDIUM))):
            with self.subTest(row=row + 1):
                terminator = [self.cell(column, row) for column in range(34, 52)]
                self.assertEqual(sorted({ch for ch, fg, bg in terminator if (fg, bg) == (12, 4)}),
                                 sorted(shades))
        front = [self.cell(40, row) for row in range(16)]
        self.assertIn(9, [fg for _, fg, _ in front])  # the ring's near half, in front
        self.assertNotIn(9, [fg for _, fg, _ in front[:8]])  # the far half, behind the face

    def test_the_ring_brightens_from_its_dark_tip_to_its_lit_front_and_the_face_steps_down_to_it(self):
        rank = {hb.LIGHT: 1, hb.MEDIUM: 2, hb.DARK: 3}

        def brightness(cell):  # dark blue 0, its shades of light blue 1-3, light blue 4
            ch, fg, bg = cell
            return rank[ch] if (fg, bg) == (9, 1) else 4 if fg == 9 else 0

        left = [brightness(self.cell(column, 10)) for column in range(19, 41)]
        self.assertEqual(left, sorted(left))
        self.assertEqual((left[0], left[-1]), (0, 4))
        self.assertTrue({2, 3} <= set(left))
        # where the near half crosses the face, no lit red touches the band
        cells = self.screen.cells
        for row in range(8, 16):
            for column in range(80):
                if cells[row][column] != [hb.FULL, 12, 0]:
                    continue
                for r, c in ((row - 1, column), (row + 1, column), (row, column - 1),
                             (row, column + 1)):
                    with self.subTest(column=column + 1, row=row + 1, beside=(c + 1, r + 1)):
                        self.assertFalse({1, 9} & set(cells[r][c][1:]))

    def test_every_row_of_the_planet_is_one_run_of_red_reaching_its_outline(self):
        # the disc, from column 40 outwards, in each row above and below the ring
        for row in list(range(2, 8)) + [12]:
            with self.subTest(row=row + 1):
                reds = [c for c in range(20, 62)  # the gleam's yellow lies on the face
                        if {4, 12, 14} & set(self.cell(c, row)[1:])]
                self.assertEqual(reds, list(range(reds[0], reds[-1] + 1)))
                for column in (reds[0], reds[-1]):  # the limb: a block, never a shade
                    self.assertNotIn(self.cell(column, row)[0], SHADES)
                # a true circle: its two limbs mirror each other about its centre
                self.assertEqual(reds[0] + reds[-1], 79)
                width = reds[-1] - reds[0] + 1
                height_here = min(abs(y - 16.0) for y in (2 * row + 0.5, 2 * row + 1.5)
                                  ) * planet.ASPECT  # of its wider pixel, in columns
                expected = 2 * (10.6 ** 2 - height_here ** 2) ** 0.5
                self.assertLessEqual(abs(width - expected), 2.0)

    def test_no_shade_stands_alone_among_cells_of_other_colours(self):
        cells = self.screen.cells
        for row in range(16):
            for column in range(80):
                ch, fg, bg = cells[row][column]
                if ch not in SHADES or (fg, bg) == (14, 4):  # the gleam's two sides stand apart
                    continue
                around = [cells[r][c] for r in range(max(0, row - 1), min(16, row + 2))
                          for c in range(max(0, column - 1), min(80, column + 2))
                          if (r, c) != (row, column)]
                with self.subTest(column=column + 1, row=row + 1):
                    self.assertTrue(any(a[0] in SHADES and a[1:] == [fg, bg] for a in around))


if __name__ == "__main__":
    unittest.main()
