#!/usr/bin/env python3
"""Redraws the artwork of the screens in src/screens/art with the half-block tools, keeping
every other cell of each file as it is.

    draw.py ART_DIR [NAME...]    NAME: a screen's file name without .ans (all when none);
                                 the screens without artwork here are only signed
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import halfblock as hb  # noqa: E402
import done_art  # noqa: E402
import logo  # noqa: E402
import planet  # noqa: E402
import math  # noqa: E402
from shapes import ASPECT  # noqa: E402

L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL


# The main logo's steps from dark to light: the blue shadow, light blue shading into it, the
# cyan face (a light shade of light blue over it on its far side) and the light cyan gleam
# shading into it; each (ch, fg, bg, colour as a half).
MAIN_LADDER = [(F, 1, 0, 1), (L, 9, 1, 1), (M, 9, 1, 9), (D, 9, 1, 9), (F, 9, 0, 9),
               (M, 9, 3, 9), (L, 9, 3, 3), (F, 3, 0, 3), (L, 11, 3, 3), (M, 11, 3, 11),
               (D, 11, 3, 11), (F, 11, 0, 11)]


# The logo's cut on both screens: the X's strokes narrower than the other letters' stems, the
# one behind parted from the one in front by an open seam.
LOGO_SHAPE = dict(xs=5.0, gap=1.0)


def main_face(level, behind=False):
    """The step of a letter pixel: the gleam on the lit edges, a dark shade of it one
    column in, one solid cyan face stepping through a medium shade into light blue far
    edges. The X's stroke behind takes the same ramp a step lower below its top edge (the
    gleam, level 5, like every letter's top): cyan lit left edges, a light
    shade of light blue one column in, a light blue face, a dark shade at its far edge and
    solid blue along the seam (level -1)."""
    if behind:
        return {5: 11, 4: 7, 3: 6, 2: 4, 1: 3, -1: 0}.get(level, 2)
    return {4: 11, 3: 10, 2: 7, 1.5: 5, 1: 4}.get(level, 2)


def main_menu(screen):
    for row in range(10):  # the logo's rows and the row of its tag
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    logo.draw_lit(screen, 0, MAIN_LADDER, main_face, shape=LOGO_SHAPE)
    side_frame(screen)


def side_frame(screen):
    """The main menu's frame: on each side a pillar of two tall drums round a narrow collar,
    lit from the left (a gleam a third of the way across, dark grey on the far edge), each
    drum's ends rounded by half blocks; capital and base rails that run inwards and break up
    around a clamp and end in rivets, a rod beside the pillar (a grey bar with a lit and a dark side) with green
    rivets and screws at its ends, green squares set into the drums."""
    body = [(F, 7, 0), (M, 15, 7), (F, 15, 0), (M, 15, 7), (F, 7, 0), (M, 8, 7), (F, 8, 0),
            (L, 8, 0)]
    solid = [7, 15, 15, 15, 7, 8, 8, 8]
    drums = ((10, 15), (16, 17), (18, 23))  # the rows of each drum's top and bottom ends
    rail = [9, 11, 15, 16, 18, 19, 21]
    clamp = range(12, 15)  # a solid block on each rail
    for mirror in (False, True):

        def at(x):
            return 79 - x if mirror else x

        for row in range(10, 24):
            for x in range(24):
                screen.put(at(x), row, hb.BLANK, 7, 0)
        for i in range(8):
            column = 1 + i if not mirror else 71 + i
            for first, last in drums:
                for row in range(first + 1, last):
                    ch, fg, bg = body[i]
                    screen.put(column, row, ch, fg, bg)
                if 1 <= i <= 6:  # the ends, a column narrower on either side
                    screen.put(column, first, hb.LOWER, solid[i], 0)
                    screen.put(column, last, hb.UPPER, solid[i], 0)
            if i in (0, 7):  # the rails pass the rounded corners
                screen.put(column, 10, hb.LOWER, 8, 0)
                screen.put(column, 23, hb.UPPER, 8, 0)
        screen.put(at(0), 10, hb.LOWER, 8, 0)
        screen.put(at(0), 23, hb.UPPER, 8, 0)
        for x in rail:
            screen.put(at(x), 10, hb.LOWER, 8, 0)
            screen.put(at(x), 23, hb.UPPER, 8, 0)
        for x in clamp:
            screen.put(at(x), 10, hb.FULL, 8, 0)
            screen.put(at(x), 23, hb.FULL, 8, 0)
        # Each rail ends in a green rivet at its inner end.
        screen.put(at(22), 10, hb.LOWER, 8, 0)
        screen.put(at(22), 23, hb.UPPER, 8, 0)
        screen.put(at(23), 10, hb.SMALL_SQUARE, 10, 0)
        screen.put(at(23), 23, hb.SMALL_SQUARE, 2, 0)
        for row in range(11, 23):
            screen.put(at(10), row, hb.FULL, 7, 0)
            if mirror:
                screen.put(at(11), row, hb.RIGHT, 15, 0)  # the lit side faces the middle
            else:
                screen.put(at(11), row, hb.LEFT, 8, 0)
        for row in (12, 21):
            screen.put(at(12), row, hb.SMALL_SQUARE, 2, 0)
        for row in (12, 21):
            column = 3 if not mirror else 73
            screen.put(column, row, hb.SMALL_SQUARE, 10, 7)
        screen.put(at(10), 16, hb.SMALL_SQUARE, 10, 7)
        screen.put(at(10), 17, hb.SMALL_SQUARE, 10, 7)
        for row in (11, 22):  # a bright screw head beside each end of the rod
            screen.put(at(12), row, hb.MIDDLE_DOT, 10, 0)



# The roster's logo is the main menu's cell for cell, its gleam white instead of light
# cyan, the gleam's inner band still the light cyan shade over cyan, so that the white steps
# down to cyan through light cyan: blue, light blue, cyan, light cyan and white. As a half
# of a cell (on a lower left corner) that band is white, like the gleam it lies under.
ROSTER_LADDER = MAIN_LADDER[:-2] + [(D, 11, 3, 15), (F, 15, 0, 15)]


def roster(screen):
    for row in range(5, 15):  # the logo's rows and the blank row under them
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    logo.draw_lit(screen, 5, ROSTER_LADDER, main_face, shape=LOGO_SHAPE)
    # The letters stand on the page: a dark grey half row under each one's foot and shadow,
    # cast a column to the right like the shadow (the black gaps between the letters run on
    # through it).
    for column in range(1, 80):
        if screen.cells[13][column - 1][0] != hb.BLANK:
            screen.put(column, 14, hb.UPPER, 8, 0)


def stepped(*steps):
    """A ramp from (start, cell, solid) steps, each from its brightness on: a list of cells
    and one of solid colours, a hundred of each, for `step`."""
    cells, solids = [], []
    for i in range(100):
        start, cell, colour = [s for s in steps if s[0] <= i / 100.0][-1]
        cells.append(cell)
        solids.append(colour)
    return cells, tuple(solids)


def step(ramp, t, part=0):
    """The cell (part 0) or the solid colour (part 1) of a ramp at brightness t."""
    values = ramp[part]
    return values[max(0, min(len(values) - 1, int(t * len(values))))]


def compose(screen, pixels, rows):
    """pixels[y][x]: None or (form, ramp, t, depth). A cell whose two pixels belong to one
    form becomes a full cell of its ramp; any other cell two solid halves, where of two bright
    colours the one further back steps down to its dark colour."""
    for row in rows:
        for column in range(80):
            top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
            if top is None and bottom is None:
                continue
            if top and bottom and top[0] == bottom[0]:
                upper, lower = step(top[1], top[2]), step(bottom[1], bottom[2])
                if upper != lower and upper[0] == lower[0] == F and min(upper[1], lower[1]) < 8:
                    screen.put_pair(column, row, upper[1], lower[1])  # a half-block border
                    continue
                ch, fg, bg = step(top[1], (top[2] + bottom[2]) / 2)
                screen.put(column, row, ch, fg, bg)
                continue
            a = step(top[1], top[2], 1) if top else 0
            b = step(bottom[1], bottom[2], 1) if bottom else 0
            if a >= 8 and b >= 8 and a != b:
                if top[3] < bottom[3]:
                    a = darker(a)
                else:
                    b = darker(b)
            screen.put_pair(column, row, a, b)


def darker(colour):
    """A bright colour's dark colour; yellow's, dark red, since brown would read as a band."""
    return 4 if colour == 14 else colour - 8


# The music picture's three ramps, each border between two colours a step of shade: above
# the blue shapes a dusk that glows from magenta through light magenta, light red's shade
# over magenta, light red and yellow's shade over brown (brighter than light red, where
# its lighter shades would read darker, and its grain fainter than over dark red) into
# yellow round the shapes; below them the
# ground from brown, shaded towards black at its foot, through green into light green; the
# shapes blue, light blue where they face the light, with a light cyan gleam. The outer
# band of dusk and ground is solid, so that the picture's outline is drawn in half blocks.
DUSK = stepped((0.0, (F, 5, 0), 5), (0.2, (L, 13, 5), 5), (0.26, (M, 13, 5), 5),
               (0.32, (D, 13, 5), 13), (0.38, (F, 13, 0), 13), (0.47, (D, 12, 5), 12),
               (0.53, (F, 12, 0), 12), (0.62, (D, 14, 6), 14), (0.7, (F, 14, 0), 14))
GROUND = stepped((0.0, (M, 6, 0), 6), (0.06, (D, 6, 0), 6), (0.12, (F, 6, 0), 6),
                 (0.2, (L, 2, 6), 6), (0.27, (M, 2, 6), 6), (0.34, (D, 2, 6), 2),
                 (0.41, (F, 2, 0), 2), (0.5, (L, 10, 2), 2),
                 (0.6, (M, 10, 2), 10), (0.7, (D, 10, 2), 10), (0.8, (F, 10, 0), 10))
LOZENGE = stepped((0.0, (F, 1, 0), 1), (0.44, (M, 9, 1), 1), (0.64, (F, 9, 0), 9),
                  (0.86, (M, 11, 1), 9), (0.93, (D, 11, 1), 9))


def rhombus(px, py, a, b):
    """Signed distance (columns) from a point to a rhombus of half diagonals a and b centred
    on the origin: negative inside."""
    px, py = abs(px), abs(py)
    h = max(-1.0, min(1.0, ((a - 2 * px) * a - (b - 2 * py) * b) / (a * a + b * b)))
    d = math.hypot(px - 0.5 * a * (1 - h), py - 0.5 * b * (1 + h))
    return d if px * b + py * a - a * b > 0 else -d


def smooth_max(a, b, k):
    """The larger of two values, blended over k so that no crease shows where they meet."""
    return -smooth_min([-a, -b], k)


def smooth_min(values, k):
    """The minimum of distances, blended over k where two fields meet, so that the glows of
    two shapes flow into each other without a crease."""
    return -k * math.log(sum(math.exp(-v / k) for v in values))


# The blue shapes: lozenges with rounded points (centre column, centre pixel row, half
# diagonals and rounding in columns, reach of their glow, tilt in radians), no two alike:
# the inner left one the largest and highest, the outer left the smallest and lowest.
LOZENGES = ((12.0, 21.0, 2.6, 0.7, 2.8, 0.8, 0.06), (30.0, 19.9, 3.8, 1.0, 3.5, 1.05, -0.05),
            (50.2, 20.0, 3.1, 0.9, 3.2, 0.95, 0.08), (68.2, 20.4, 3.4, 0.8, 2.9, 0.85, -0.1))
# The hills of the ground (peak column, peak pixel row, half width, half height, how much
# light they catch): one between each two shapes and one at either side, the one under the
# light the tallest; of two that overlap, the nearer the middle stands in front.
HILLS = ((40.1, 16.2, 10.0, 13.8, 1.0), (20.7, 17.6, 9.0, 12.4, 1.0),
         (59.5, 18.2, 11.0, 11.8, 0.95), (2.0, 21.0, 8.0, 12.0, 0.9), (78.0, 21.6, 8.0, 11.4, 0.85))
SUN = (31.0, 1.0)  # the picture's light, high and left of the middle
DUSK_HEART = (33.5, 25.0, 28.0, 23.0)  # the centre and half axes of the dusk's rings
LEDGE = 26.0  # the pixel row of the ledge's top, under the hills


def lozenge(shape, fx, fy):
    """Signed distance (columns) from a point to one of the LOZENGES: negative inside."""
    cx, cy, a, b, r, _, tilt = shape
    px, py = fx - cx, (fy - cy) * ASPECT
    c, s = math.cos(tilt), math.sin(tilt)
    return rhombus(c * px + s * py, c * py - s * px, a, b) - r


def cushion(fx, fy):
    """The outline of the music picture: a cushion over rows 1-16 whose sides are round;
    above 0 inside."""
    u, v = (fx - 40.0) / 38.0, (fy - 16.2) / 15.4
    return 1.0 - (abs(u) ** 2.1 + abs(v) ** 2.7)


def music(screen):
    for row in range(16):
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    pixels = [[None] * 80 for _ in range(32)]
    for y in range(32):
        for x in range(80):
            fx, fy = x + 0.5, y + 0.5
            ds = [lozenge(s, fx, fy) for s in LOZENGES]
            near = min(range(4), key=lambda i: ds[i])
            d = ds[near]
            if d < 0:
                t = lit(LOZENGES[near], fx, fy)
                pixels[y][x] = ("lozenge%d" % near, LOZENGE, t, 2)
                continue
            # It falls at the sides to the outer shapes' lower halves.
            # Each arch rises with the hill under it.
            wave = min(24.6, 20.6 + 3.0 * math.cos((fx - 11.0) * 2 * math.pi / 19.4)
                       + max(0.0, abs(fx - 40.0) - 29.0) * 1.2
                       + sum((h[1] - 17.0) * math.exp(-((fx - h[0]) / 6.0) ** 2)
                             for h in HILLS[:3]))
            if d < (0.45 if fy > wave + 0.6 else 1.0):
                continue  # a black outline round each shape, thin where the ground meets it
            # The whole picture lies in one cushion over rows 1-16, its sides round.
            inside = cushion(fx, fy)
            if inside <= 0:
                continue
            # The distance in from the outline counted in cells (a cell is two pixels high; on
            # the flanks a step takes more than a column), so that each step of the outer
            # ramp takes about a cell all round.
            e = 0.05
            gx = (cushion(fx + e, fy) - cushion(fx - e, fy)) / (2 * e) * 1.6
            gy = (cushion(fx, fy + e) - cushion(fx, fy - e)) / (2 * e) * 2.0
            rim = inside / (math.hypot(gx, gy) or 1.0)
            # The dusk's rings: ellipses round a point low behind the shapes and left of
            # the middle, towards the light, so that each band arcs with the outline and
            # lies wider on the side turned from the light.
            # The rings swell and narrow a little along their length, each at its own
            # place, so that no band keeps one width all round.
            ex, ey = (fx - DUSK_HEART[0]) / DUSK_HEART[2], (fy - DUSK_HEART[1]) / DUSK_HEART[3]
            arc = math.hypot(ex, ey)
            arc *= 1.0 + 0.045 * math.sin(2.6 * math.atan2(ex, -ey) + 5.0 * arc + 0.9)
            glow = smooth_min([di / s[5] for di, s in zip(ds, LOZENGES)], 0.9)
            if abs(fy - wave) < 0.6:
                continue  # a black line where dusk and ground meet, as round the shapes
            if fy > wave:
                # Hills lit from the picture's light: the steps run round a highlight high
                # on each and towards the middle; the hills between the shapes stand in
                # front of those under them. They stand on a brown ledge whose face
                # darkens in one ramp towards the outline, the side turned from the light
                # a little sooner.
                lean = 1.1 - 0.3 * (fx - 3.0) / 74.0
                form, t, depth = "foot", min(0.19, 0.01 + 0.07 * rim * lean), 0
                for i, (px, top, rx, ry, light) in enumerate(HILLS):
                    if fy < LEDGE and ((fx - px) / rx) ** 2 + ((fy - top - ry) / ry) ** 2 < 1.0:
                        hx, hy = px + 0.12 * (SUN[0] - px), top + 0.2 * ry
                        t = light * (1.02 - 0.95 * math.hypot((fx - hx) / rx, (fy - hy) / ry))
                        t = max(t, 0.2)  # green down to its foot, a step above the ledge
                        form, depth = "hill%d" % i, 1
                        break
                t = min(t, 0.06 + 0.07 * rim * lean)
                pixels[y][x] = (form, GROUND, max(0.0, min(0.999, t)), depth)
            else:
                # The glow rises from the outline in bands that run round the dome, and
                # bends down round the shapes where their own glow reaches over it.
                t = smooth_max(min(1.0, 1.25 - 0.85 * arc),
                               min(1.0, 0.8 - glow / 3.5), 0.05)
                t = min(t, rim * 0.2 + 0.1)
                pixels[y][x] = ("dusk", DUSK, max(0.0, min(0.999, t)), 1)
    # The rows at a shape's top and bottom and the columns at its tips are cut where they
    # are much shorter than the row or column inside them, so that no nub sticks out.
    def form(x, y):
        return pixels[y][x][0] if 0 <= x < 80 and 0 <= y < 32 and pixels[y][x] else None

    for i in range(4):
        name = "lozenge%d" % i
        cells = [(x, y) for y in range(32) for x in range(80) if form(x, y) == name]
        ys = [y for _, y in cells]
        xs = [x for x, _ in cells]
        for edge, inner in ((min(ys), min(ys) + 1), (max(ys), max(ys) - 1)):
            if sum(1 for _, y in cells if y == edge) * 2 < sum(1 for _, y in cells if y == inner):
                for x, y in cells:
                    if y == edge:
                        pixels[y][x] = None
        for edge, inner in ((min(xs), min(xs) + 1), (max(xs), max(xs) - 1)):
            if sum(1 for x, _ in cells if x == edge) * 2 < sum(1 for x, _ in cells if x == inner):
                for x, y in cells:
                    if x == edge:
                        pixels[y][x] = None
    compose(screen, pixels, range(16))
    for row in range(16):  # a half cell alone in its row is a nub: the band ends below it
        for column in range(1, 79):
            cells = screen.cells[row]
            if (cells[column][0] in (hb.UPPER, hb.LOWER)
                    and cells[column - 1][0] == cells[column + 1][0] == hb.BLANK):
                screen.put(column, row, hb.BLANK, 7, 0)
    unstack_dusk(screen)
    # Where a band is thinner than a cell, a colour would meet one two steps away without
    # the step between: yellow, its shade, light red and light red's shade each step down
    # beside a cell of the dusk two steps or more below them, until none is left.
    ladder = ((D, 12, 5), (F, 12, 0), (D, 14, 6), (F, 14, 0))
    hot = {cell: i for i, cell in enumerate(ladder)}
    dusk = set(tuple(cell) for cell in DUSK[0])
    changed = True
    while changed:
        changed = False
        for row in range(16):
            for column in range(80):
                here = hot.get(tuple(screen.cells[row][column][:3]))
                if here is None:
                    continue
                for c, r in ((column - 1, row), (column + 1, row), (column, row - 1),
                             (column, row + 1)):
                    if not (0 <= c < 80 and 0 <= r < 16):
                        continue
                    there = tuple(screen.cells[r][c][:3])
                    if there in dusk and hot.get(there, -1) < here - 1:
                        here -= 1
                        screen.put(column, row, *ladder[here])
                        changed = True
                        break
    # The light red's shade touching a shade of light magenta: the magenta side takes light
    # magenta whole, the step between them; a light shade of it touching light magenta
    # whole, its dark shade; light magenta whole touching magenta, its dark shade.
    for lower, upper, cell in ((((D, 13, 5), (M, 13, 5)), (D, 12, 5), (F, 13, 0)),
                               (((L, 13, 5),), (F, 13, 0), (D, 13, 5)),
                               (((F, 13, 0),), (F, 5, 0), (D, 13, 5))):
        touching = [(column, row) for row in range(16) for column in range(80)
                    if tuple(screen.cells[row][column][:3]) in lower and any(
                        0 <= c < 80 and 0 <= r < 16 and tuple(screen.cells[r][c][:3]) == upper
                        for c, r in ((column - 1, row), (column + 1, row), (column, row - 1),
                                     (column, row + 1)))]
        for column, row in touching:
            screen.put(column, row, *cell)
    # A cell alone between two equal neighbours, in its row or its column, is a speck: it
    # takes their cell.
    for row in range(16):
        for column in range(80):
            here = screen.cells[row][column]
            for (c0, r0), (c1, r1) in (((column - 1, row), (column + 1, row)),
                                       ((column, row - 1), (column, row + 1))):
                if 0 <= c0 and c1 < 80 and 0 <= r0 and r1 < 16:
                    a, b = screen.cells[r0][c0], screen.cells[r1][c1]
                    if a == b != here and a[0] != hb.BLANK and here[0] != hb.BLANK \
                            and a[0] not in (hb.UPPER, hb.LOWER) \
                            and here[0] not in (hb.UPPER, hb.LOWER):
                        screen.put(column, row, *a)
                        break
    # Where yellow dusk and light green ground share a cell, the one further back stepped
    # down to dark red, which the picture has nowhere else: it goes black, as the line
    # between them.
    for row in range(16):
        for column in range(80):
            pair = screen.pixel_pair(column, row)
            if pair and 4 in pair:
                screen.put_pair(column, row, *(0 if c == 4 else c for c in pair))
    # A pixel whose colour neither neighbour in its half row has, between two that agree,
    # is a speck: it takes theirs.
    for row in range(16):
        for column in range(1, 79):
            pairs = [screen.pixel_pair(c, row) for c in (column - 1, column, column + 1)]
            if None in pairs or screen.cells[row][column][0] == F:
                continue
            left, here, right = pairs
            below = screen.pixel_pair(column, row + 1) if row < 15 else None
            above = screen.pixel_pair(column, row - 1) if row > 0 else None
            fixed = list(here)
            for h in (0, 1):
                if left[h] == right[h] != here[h]:
                    fixed[h] = left[h]
                elif here[h] not in (0, left[h], right[h]) and not (
                        h == 1 and below and below[0] == here[h]
                        or h == 0 and above and above[1] == here[h]):
                    fixed[h] = left[h] or right[h]  # alone in all four directions
            if fixed != list(here) and (fixed[0] < 8 or fixed[1] < 8 or fixed[0] == fixed[1]):
                screen.put_pair(column, row, *fixed)
    # A light magenta half cell on a shape's outline with no light magenta beside it, only
    # the shades over magenta or magenta itself, is a speck: it takes the magenta.
    halves = (hb.UPPER, hb.LOWER)
    for row in range(16):
        for column in range(80):
            ch, fg = screen.cells[row][column][:2]
            if ch in halves and fg == 13 and not any(
                    0 <= c < 80 and 0 <= r < 16 and (
                        tuple(screen.cells[r][c][:3]) in ((F, 13, 0), (D, 13, 5))
                        or screen.cells[r][c][0] in halves and screen.cells[r][c][1] == 13)
                    for c, r in ((column - 1, row), (column + 1, row), (column, row - 1),
                                 (column, row + 1))):
                screen.put(column, row, ch, 5, 0)
    # A run of magenta half cells on a shape's outline between a light magenta half cell and
    # a shade of light magenta would dip darker between the two: it takes the light magenta.
    shades = ((D, 13, 5), (M, 13, 5), (L, 13, 5))
    for row in range(16):
        cells = screen.cells[row]
        column = 1
        while column < 79:
            end = column
            while end < 79 and cells[end][0] in halves and cells[end][1] == 5:
                end += 1
            ends = (cells[column - 1], cells[end])
            if end > column and any(a[0] in halves and a[1] == 13 and tuple(b[:3]) in shades
                                    for a, b in (ends, ends[::-1])):
                for c in range(column, end):
                    screen.put(c, row, cells[c][0], 13, cells[c][2])
            column = end + 1
    # The ledge's lower edge fades out: a brown half cell under its face's shades becomes
    # the light shade, the last step of its ramp into the black.
    for row in range(12, 16):
        for column in range(80):
            if screen.cells[row][column][:3] == [hb.UPPER, 6, 0]:
                screen.put(column, row, L, 6, 0)
    # A green lower half beside the ledge's top halves, under a shape's outline, is a speck
    # of hill below the line: it takes the ledge's brown.
    for row in range(12, 16):
        for column in range(1, 79):
            cells = screen.cells[row]
            if cells[column][:3] in ([hb.LOWER, 2, 0], [hb.LOWER, 10, 0]) and (
                    [hb.LOWER, 6, 0] in (cells[column - 1][:3], cells[column + 1][:3])):
                screen.put(column, row, hb.LOWER, 6, 0)
    # The dusk's feet end on one row at both sides, the higher of the two, each in a magenta
    # upper half at its outer edge so that the outline turns under round the flank.
    def dusk_cell(cell):
        return cell[0] != hb.BLANK and (cell[1] in (5, 13) or cell[1] == 12 and cell[2] == 5)

    flanks = (range(0, 12), range(68, 80))
    foot = min(max(row for row in range(16) for column in flank
                   if dusk_cell(screen.cells[row][column])) for flank in flanks)
    for flank in flanks:
        for row in range(foot + 1, 16):
            for column in flank:
                if dusk_cell(screen.cells[row][column]):
                    screen.put(column, row, hb.BLANK, 7, 0)
        outer = [column for column in flank if dusk_cell(screen.cells[foot][column])]
        if outer:
            column = outer[0] if flank.start == 0 else outer[-1]
            screen.put(column, foot, hb.UPPER, 5, 0)
    # Finished by hand: the half cells of the top edge keep the outline's magenta.
    for column in range(80):
        if screen.cells[0][column][:2] == [hb.LOWER, 13]:
            screen.put(column, 0, hb.LOWER, 5, 0)


def unstack_dusk(screen):
    """Where the dusk's bands are about a row high, a border in one row tends to stand
    right under the one in the row above, and the bands read as brickwork. Row by row from
    the top, each cell of the dusk is kept within a step of the one above it, and a border
    under a border moves a cell towards the middle (the outer band reaching in), until the
    borders step down the dome's curve."""
    order = []
    for cell in DUSK[0]:
        if tuple(cell) not in order:
            order.append(tuple(cell))
    level = {cell: i for i, cell in enumerate(order)}

    def at(column, row):
        return level.get(tuple(screen.cells[row][column][:3]))

    for row in range(1, 16):
        for _ in range(6):
            moved, skip = False, -1
            for column in range(1, 80):
                if column == skip:
                    continue
                left, right = at(column - 1, row), at(column, row)
                up_left, up_right = at(column - 1, row - 1), at(column, row - 1)
                if None in (left, right, up_left, up_right) or left == right \
                        or up_left == up_right:
                    continue
                inner, outer = (column, left) if column < 40 else (column - 1, right)
                if inner + (1 if column < 40 else -1) in range(80) and \
                        at(inner, row - 1) is not None and abs(outer - at(inner, row - 1)) <= 1:
                    screen.put(inner, row, *order[outer])
                    moved, skip = True, column + 1
            if not moved:
                break


def lit(shape, fx, fy):
    """Brightness of a point of a lozenge seen as a rounded volume lit from the picture's
    light: it falls off in rings round a highlight high on the form and towards the light,
    so that the ramp runs along the form to a dark underside and dark tips."""
    cx, cy, a, b, r = shape[:5]
    hx, hy = cx + (SUN[0] - cx) * 0.1, cy - 0.5 * (b + r) / ASPECT
    dx, dy = (fx - hx) / (a + r), (fy - hy) * ASPECT / (b + r)
    return max(0.0, min(0.999, 1.1 - 0.8 * math.hypot(dx, dy)))


def app_done(screen):
    keep = {(c, 3): list(screen.cells[3][c]) for c in list(range(59, 63)) + list(range(68, 71))}
    for row in range(25):
        for column in range(80):
            if row < 17 and column < 53 or column >= 53:
                screen.put(column, row, hb.BLANK, 7, 0)
    done_art.draw(screen)
    for (column, row), cell in keep.items():
        screen.put(column, row, cell[0], 0, 1)


def banner_line(row):
    """The banner's ornamental line on a screen's row (from 0): from each end inwards a
    stroke, a gap, a stroke, a gap, a double stroke and a gap in the ornament's outer colour,
    then a run in its inner colour up to the light shade at the middle; two blanks between
    the line and the words on either side."""

    def draw(screen):
        cells = screen.cells[row]
        middle = next(c for c in range(80) if cells[c][0] == hb.LIGHT)
        start = middle
        while start > 0 and (cells[start - 1][0] == 0xC4 or cells[start - 2][0] == 0xC4):
            start -= 1
        outer, inner = cells[start][1], cells[middle - 1][1]
        while cells[start - 2][0] != hb.BLANK or cells[2 * middle - start + 2][0] != hb.BLANK:
            for column in (start, 2 * middle - start):
                screen.put(column, row, hb.BLANK, 7, 0)
            start += 1
        half = middle - start
        rhythm = [True, False, True, False, True, True, False]
        for i in range(half):
            on = rhythm[i] if i < len(rhythm) else True
            colour = outer if i < len(rhythm) else inner
            for column in (start + i, 2 * middle - start - i):
                screen.put(column, row, 0xC4 if on else hb.BLANK, colour if on else 7, 0)

    return draw


BANNERS = {"app_asset": 4, "app_personal": 4, "app_distro": 4, "app_coder": 4, "app_artist": 4,
           "roster": 16, "app_intro": 18}

DRAWINGS = {"app_done": app_done, "main_menu": main_menu, "roster": roster, "app_intro": planet.draw,
            "music": music}


# Who drew each screen, its title, and the artist's tag where the screen leaves room for one
# (column, row from 1; dark grey); the music page's under the picture's right flank, clear
# of the menu's rows.
SIGNATURES = {
    "main_menu": ("Zarox '98 main menu", "Kryptik/Sable", (67, 10, "kryptik/sable")),
    "roster": ("Zarox '98 member list", "Kryptik/Sable", None),  # the credit line signs it
    "app_intro": ("Zarox '98 app intro", "Glasseye", (2, 23, "glasseye")),
    "app_done": ("Zarox '98 app done", "Vandal", (2, 23, "vandal")),
    "music": ("Zarox '98 music options", "Morrowe", (71, 17, "morrowe")),
    "about": ("Zarox '98 about", "Nightowl", None),
    "app_asset": ("Zarox '98 app asset", "Nightowl", None),
    "app_personal": ("Zarox '98 app personal info", "Nightowl", None),
    "app_distro": ("Zarox '98 app distro", "Nightowl", None),
    "app_coder": ("Zarox '98 app coder", "Nightowl", None),
    "app_artist": ("Zarox '98 app artist", "Nightowl", None),
}


def run(art_dir, names):
    for name in names or SIGNATURES:
        path = os.path.join(art_dir, name + ".ans")
        screen = hb.Screen.read(path)
        if name in DRAWINGS:
            DRAWINGS[name](screen)
        if name in BANNERS:
            banner_line(BANNERS[name])(screen)
        title, author, tag = SIGNATURES[name]
        screen.sauce = hb.Sauce(title, author, "Zarox", "19980614")
        if tag:
            column, row, text = tag
            screen.text(column - 1, row - 1, text, 8)
        screen.write(path)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    run(sys.argv[1], sys.argv[2:])
