#!/usr/bin/env python3
"""Tests of the intro's picture: the ring's ellipse, the planet's ramp round its highlight
and the steps between its cells."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import halfblock as hb  # noqa: E402
import planet  # noqa: E402

SHADES = (hb.LIGHT, hb.MEDIUM, hb.DARK)
RED = planet.LADDERS["red"]


class SceneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = hb.Screen()
        planet.draw(cls.screen)
        cls.cells = [[tuple(cell) for cell in line] for line in cls.screen.cells[:16]]

    def pixels(self, column, row):
        """The colours of a cell's two pixels; a shade's pixels both carry its two colours."""
        ch, fg, bg = self.cells[row][column]
        if ch in SHADES:
            return {fg, bg}, {fg, bg}
        top, bottom = self.screen.pixel_pair(column, row) or (0, 0)  # a star: the sky
        return {top}, {bottom}

    def test_the_rings_lower_edge_follows_its_ellipse_in_front_of_the_planet(self):
        ring = planet.Ring(*planet.CENTRE, *planet.RING[:4], planet.RING[4])
        for column in range(18, 63):
            with self.subTest(column=column + 1):
                blue = [2 * row + half for row in range(16) for half in (0, 1)
                        if {1, 9} & self.pixels(column, row)[half]]
                edge = max(y for y in range(32)
                           if ring.ellipse(*ring.axes(column + 0.5, y + 0.5), ring.outer) <= 1.0)
                self.assertLessEqual(abs(max(blue) - edge), 1)
        # the far half is hidden by the planet, the near half passes in front of it
        front = [self.cells[row][40] for row in range(16)]
        self.assertTrue(any({1, 9} & set(cell[1:]) for cell in front[8:]))
        self.assertFalse(any({1, 9} & set(cell[1:]) for cell in front[:8]))

    def test_the_planets_steps_rise_from_its_highlight_to_its_dark_side(self):
        sphere = planet.SPHERES[0][1]
        # rays from the highlight: up to the lit limb, and down to the dark side, across the ring
        for degrees, last in ((-45, 0), (0, 4), (45, 4)):
            with self.subTest(degrees=degrees):
                a = math.radians(degrees)
                steps = []
                for i in range(40):
                    x = sphere.hx + 0.5 * i * math.cos(a)
                    y = sphere.hy + 0.5 * i * math.sin(a) * planet.UNIT_X / planet.UNIT_Y
                    cell = self.cells[int(y // 2)][int(x)] if 0 <= y < 32 else None
                    if cell in RED and (not steps or steps[-1] != RED.index(cell)):
                        steps.append(RED.index(cell))
                self.assertEqual(steps, sorted(steps))
                self.assertEqual((steps[0], steps[-1]), (0, last))

    def test_the_planets_shades_are_narrow_and_its_lower_face_lit_from_the_left(self):
        for row in range(16):
            for column in range(28, 51):
                run = self.cells[row][column:column + 3]
                if run[0][0] in SHADES and run[0] in RED:
                    with self.subTest(cell=(column + 1, row + 1)):
                        self.assertNotEqual(run, (run[0],) * 3)
        # below the ring's near half the face carries the sphere's ramp: lit on its left,
        # stepping down to the dark colour on its right
        halves = {hb.UPPER, hb.LOWER}
        for row in (12, 13):
            ranks = []
            for ch, fg, bg in self.cells[row][28:52]:
                if (ch, fg, bg) in RED:
                    ranks.append(RED.index((ch, fg, bg)))
                elif ch in halves and bg == 0 and fg in (12, 4):
                    ranks.append(0 if fg == 12 else 4)
            with self.subTest(row=row + 1):
                self.assertEqual(ranks, sorted(ranks))
                self.assertEqual((ranks[0], ranks[-1]), (0, 4))

    def test_the_rings_far_half_is_thinner_than_its_near_half_and_lit_on_the_left(self):
        ring = planet.Ring(*planet.CENTRE, *planet.RING)
        for column in range(17, 64):
            width = [0, 0]  # far, near
            for y in range(32):
                if {1, 9} & self.pixels(column, y // 2)[y % 2]:
                    width[ring.axes(column + 0.5, y + 0.5)[1] > 0.0] += 1
            with self.subTest(column=column + 1):  # the near half 2-4 pixels, the far half less
                self.assertIn(width[1], (2, 3, 4))
                self.assertLessEqual(width[0], min(2, width[1]))
        lit = {(ch, 9, 1) for ch in (hb.LIGHT, hb.MEDIUM)}
        far = [(column, self.cells[row][column]) for row in range(3, 9) for column in range(80)
               if ring.at(column + 0.5, 2 * row + 1.0) and not ring.at(column + 0.5, 2 * row + 1.0)[0]]
        self.assertTrue(any(cell in lit for column, cell in far if column < 30))
        self.assertFalse(any(cell in lit for column, cell in far if column > 49))

    def test_neighbouring_cells_of_one_ramp_never_skip_a_step(self):
        for ladder in planet.LADDERS.values():
            for row in range(16):
                for column in range(79):
                    for r, c in ((row, column + 1), (row + 1, column)):
                        if r >= 16:
                            continue
                        a, b = self.cells[row][column], self.cells[r][c]
                        if a in ladder and b in ladder:
                            with self.subTest(cell=(column + 1, row + 1), beside=(c + 1, r + 1)):
                                self.assertLessEqual(abs(ladder.index(a) - ladder.index(b)), 1)
        # where the ring's near half crosses the planet, solid light red never meets it
        for row in range(8, 16):
            for column in range(80):
                if self.cells[row][column] != (hb.FULL, 12, 0):
                    continue
                for r, c in ((row - 1, column), (row + 1, column), (row, column - 1),
                             (row, column + 1)):
                    with self.subTest(cell=(column + 1, row + 1), beside=(c + 1, r + 1)):
                        self.assertFalse({1, 9} & set(self.cells[r][c][1:]))

    def test_every_row_of_the_planet_above_the_ring_mirrors_about_its_centre(self):
        for row in range(2, 7):
            with self.subTest(row=row + 1):
                columns = [c for c in range(22, 58) if self.cells[row][c] != (hb.BLANK, 7, 0)
                           and not {1, 9} & set(self.cells[row][c][1:])]
                self.assertEqual(columns, list(range(columns[0], columns[-1] + 1)))
                self.assertEqual(columns[0] + columns[-1], 79)


if __name__ == "__main__":
    unittest.main()
