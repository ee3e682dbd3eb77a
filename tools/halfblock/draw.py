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
import logo  # noqa: E402
import math  # noqa: E402
from picture import Picture, Ramp  # noqa: E402
from shapes import ASPECT, polygon, raster, rounded_rect, union  # noqa: E402

L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL


# The main logo's steps from dark to light: the blue shadow, light blue shading into it, the
# cyan face (a light shade of light blue over it on its far side) and the light cyan gleam
# shading into it; each (ch, fg, bg, colour as a half).
MAIN_LADDER = [(F, 1, 0, 1), (L, 9, 1, 1), (M, 9, 1, 9), (D, 9, 1, 9), (F, 9, 0, 9),
               (L, 9, 3, 3), (F, 3, 0, 3), (L, 11, 3, 3), (M, 11, 3, 11), (D, 11, 3, 11),
               (F, 11, 0, 11)]


def main_face(level):
    """The step of a letter pixel: the gleam on the lit edges, a medium shade of it one
    column in, one solid cyan face, light blue far edges."""
    return {4: 10, 3: 8, 2: 6, 1: 4}.get(level, 2)


def main_menu(screen):
    for row in range(10):  # the logo's rows and the row of its tag
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    logo.draw_lit(screen, 0, MAIN_LADDER, main_face, shape=dict(xs=5.0))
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
        for row in (11, 22):  # the rod's ends screwed to the rails
            screen.put(at(10), row, hb.MIDDLE_DOT, 2, 7)


# The roster's logo is the main menu's in other hues: a light blue face under the light cyan
# gleam and its shades, its far side stepping down through the dark, the medium and the light
# shade into the blue shadow; each step at least as bright as the last.
ROSTER_LADDER = [(F, 1, 0, 1), (L, 9, 1, 1), (M, 9, 1, 9), (D, 9, 1, 9), (F, 9, 0, 9),
                 (F, 9, 0, 9), (F, 9, 0, 9), (L, 11, 3, 11), (M, 11, 3, 11), (D, 11, 3, 11),
                 (F, 11, 0, 11)]


def roster_face(level):
    """As `main_face`, the face light blue: a dark shade of it one column in from the far
    edges, a medium one on them."""
    return {1: 3, 0: 2}.get(level, main_face(level))


def roster(screen):
    for row in range(5, 15):  # the logo's rows and the blank row under them
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    logo.draw_lit(screen, 5, ROSTER_LADDER, roster_face, shape=dict(xs=5.0),
                  shadow=(1, 0), x_edge=0)


def sphere(cx, cy, r, x, y, light=(-0.5, -0.7, 0.5), lift=0.2):
    """Brightness from 0 to 1 of a point of a sphere (centre cx, cy in columns and pixel
    rows, radius r in columns) lit from the upper left: the cosine of the surface's angle to
    the light, so that the steps of a ramp run in curved contours round the highlight and
    the lower right turns into the night side; None outside the disc."""
    dx, dy = (x - cx) / r, (y - cy) * ASPECT / r
    if dx * dx + dy * dy > 1.0:
        return None
    dz = math.sqrt(1.0 - dx * dx - dy * dy)
    n = math.sqrt(sum(c * c for c in light))
    d = (dx * light[0] + dy * light[1] + dz * light[2]) / n
    return max(0.0, min(0.999, lift + (1.0 - lift) * d))


def stepped(*steps):
    """A ramp from (start, cell, solid) steps, each from its brightness on: a list of cells
    and one of solid colours, a hundred of each, for `step` and `solid_of`."""
    cells, solids = [], []
    for i in range(100):
        start, cell, colour = [s for s in steps if s[0] <= i / 100.0][-1]
        cells.append(cell)
        solids.append(colour)
    return cells, tuple(solids)


def sphere_ramp(dark, bright, body=0.6, light=0.87, night=0.0):
    """Solid areas of the bright colour on the lit side and the dark colour in the middle,
    each border a cell's step of shade: the dark colour runs solid to the outline on the
    night side and turns into the bright colour over three shades, so that the bulk of the
    form keeps the half-block outline and the shades follow its curve; a pixel that shares a cell with
    another form or with black takes the solid colour of its step."""
    span = (light - body) / 3.0
    return stepped((0.0, (D, dark, 0), dark), (night, (F, dark, 0), dark),
                   (body, (L, bright, dark), dark),
                   (body + span, (M, bright, dark), bright),
                   (body + 2 * span, (D, bright, dark), bright), (light, (F, bright, 0), bright))


PLANET = sphere_ramp(4, 12, body=0.55, light=0.85, night=0.3)
RED = sphere_ramp(4, 12, body=0.5, light=0.86)
LIGHT, RIM = (-0.45, -0.6, 0.75), 0.9
BLUE = sphere_ramp(1, 9, body=0.3, light=0.74)
# The ring: light blue in front, blue behind, a shade between them where it turns away.
RING = ([(F, 1, 0), (L, 9, 1), (M, 9, 1), (D, 9, 1), (F, 9, 0)], (1, 1, 9, 9, 9))


def step(ramp, t):
    cells = ramp[0]
    return cells[max(0, min(len(cells) - 1, int(t * len(cells))))]


def solid_of(ramp, t):
    solids = ramp[1]
    return solids[max(0, min(len(solids) - 1, int(t * len(solids))))]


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
            a = solid_of(top[1], top[2]) if top else 0
            b = solid_of(bottom[1], bottom[2]) if bottom else 0
            if a >= 8 and b >= 8 and a != b:
                if top[3] < bottom[3]:
                    a = darker(a)
                else:
                    b = darker(b)
            screen.put_pair(column, row, a, b)


def darker(colour):
    """A bright colour's dark colour; yellow's, dark red, since brown would read as a band."""
    return 4 if colour == 14 else colour - 8


def app_intro(screen):
    for row in range(16):
        for column in range(80):
            screen.put(column, row, hb.BLANK, 7, 0)
    # Stars: dots of light blue and two red ones.
    for column, row, ch, fg in ((3, 1, hb.MIDDLE_DOT, 9), (27, 0, hb.MIDDLE_DOT, 9),
                                (71, 2, hb.MIDDLE_DOT, 9), (77, 6, hb.MIDDLE_DOT, 9),
                                (60, 0, hb.MIDDLE_DOT, 12), (6, 11, hb.MIDDLE_DOT, 9),
                                (18, 14, hb.MIDDLE_DOT, 9), (74, 13, hb.MIDDLE_DOT, 9),
                                (64, 15, hb.MIDDLE_DOT, 9), (2, 15, hb.MIDDLE_DOT, 9),
                                (31, 15, hb.MIDDLE_DOT, 9), (52, 15, hb.MIDDLE_DOT, 12),
                                (13, 8, hb.MIDDLE_DOT, 9), (68, 9, hb.MIDDLE_DOT, 9)):
        screen.put(column, row, ch, fg, 0)
    cx, cy, r = 40.0, 15.5, 10.4
    # The ring: a thin ellipse a little tilted, in the plane through the planet's centre, its
    # band 2.6 columns wide at the ends and about a pixel across the arcs; its tone turns from
    # the front's light blue to the back's blue over half its height at the ends.
    tilt = math.radians(-6)
    rx, ry, wide, thin, turn = 24.5, 6.2, 2.6, 0.95, 0.5

    def ring(x, y):
        """None off the ring, else (in front, tone)."""
        px, py = x - cx, (y - cy) * ASPECT
        u = px * math.cos(tilt) - py * math.sin(tilt)
        v = px * math.sin(tilt) + py * math.cos(tilt)
        outer = (u / rx) ** 2 + (v / ry) ** 2
        inner = (u / (rx - wide)) ** 2 + (v / (ry - thin)) ** 2
        if outer <= 1.0 and inner >= 1.0:
            return v > 0, 0.5 + 0.5 * v / (ry * turn)
        return None

    pixels = [[None] * 80 for _ in range(32)]
    for y in range(32):
        for x in range(80):
            fx, fy = x + 0.5, y + 0.5
            t = sphere(cx, cy, r, fx, fy, light=LIGHT)
            if t is not None:
                if math.hypot((fx - cx) / r, (fy - cy) * ASPECT / r) > RIM:
                    t = max(t, 0.3)  # the night side's outline stays solid
                pixels[y][x] = ("planet", PLANET, t, 1)
            on = ring(fx, fy)
            if on is None:
                continue
            front, tone = on
            if t is not None and not front:
                continue  # behind the planet
            pixels[y][x] = ("ring", RING, max(0.0, min(0.999, tone)), 2 if front else 0)
    for mx, my, mr, ramp in ((10.0, 7.5, 4.3, BLUE), (70.5, 21.0, 3.3, RED)):
        for y in range(32):
            for x in range(80):
                t = sphere(mx, my, mr, x + 0.5, y + 0.5, light=(-0.4, -0.8, 0.5))
                if t is not None:
                    pixels[y][x] = ("moon%d" % mx, ramp, t, 1)
    compose(screen, pixels, range(16))
    # Finished by hand: lone shade cells beside the ring and on the lit top edge go.
    screen.put(39, 11, F, 4, 0)
    screen.put(36, 2, F, 12, 0)


# The music picture's two ramps, from the outside in, each border between two colours a step
# of shade: above the blue shapes a dusk that glows from magenta through light red into
# yellow round the shapes, below them the ground from brown through green into light green.
# Light magenta turns into light red through a dark shade of light red over magenta, light
# red into yellow through a medium and a dark shade of yellow over red. The outermost fringe stays black, so that no loose light shade
# floats off a band.
NONE = (hb.BLANK, 7, 0)
DUSK = stepped((0.0, NONE, 0), (0.06, (M, 5, 0), 5), (0.12, (F, 5, 0), 5),
               (0.24, (M, 13, 5), 13), (0.33, (F, 13, 0), 13), (0.44, (D, 12, 5), 12),
               (0.49, (F, 12, 0), 12), (0.62, (M, 14, 4), 14), (0.67, (D, 14, 4), 14),
               (0.72, (F, 14, 0), 14))
GROUND = stepped((0.0, NONE, 0), (0.08, (M, 6, 0), 6), (0.16, (F, 6, 0), 6),
                 (0.3, (M, 2, 6), 2), (0.42, (F, 2, 0), 2), (0.54, (M, 10, 2), 10),
                 (0.66, (F, 10, 0), 10))


def music(screen):
    blue = set()
    for row in range(16):
        for column in range(80):
            ch, fg, bg = screen.cells[row][column]
            if fg in (1, 9) or bg == 1:
                blue.add((column, row))
                pair = screen.pixel_pair(column, row)
                if pair:  # a half of another colour on a shape's edge goes black
                    screen.put_pair(column, row, *(c if c in (1, 9) else 0 for c in pair))
            else:
                screen.put(column, row, hb.BLANK, 7, 0)
    # A glow that spreads from the blue shapes, the third one strongest: each shape a stadium
    # (centre, half length, reach); a pixel takes the nearest shape's distance over its
    # reach, so the strong shape's bands swell over the others' and meet them in creases.
    # The dusk and the ground meet on a wave that rises in arches between the shapes; towards
    # the screen's edges and the picture's foot both fade out through their shades, two
    # columns short of the edge.
    shapes = ((10.0, 3.0, 0.8), (29.5, 0.6, 0.72), (48.5, 3.6, 1.2), (68.0, 1.2, 0.76))
    radius = 4.6
    pixels = [[None] * 80 for _ in range(32)]
    for y in range(32):
        for x in range(80):
            if (x, y // 2) in blue or x < 2 or x > 77:
                continue
            fx, fy = x + 0.5, y + 0.5
            edge = min((math.hypot(max(0.0, abs(fx - cx) - half), (fy - 21.0) * ASPECT)
                        - radius) / reach for cx, half, reach in shapes)
            if edge < 0.9:
                continue  # a black gap around each shape
            fade = max(0.0, 8.0 - min(fx - 2.0, 78.0 - fx)) * 0.1
            wave = 21.0 + 2.4 * math.cos((fx - 10.0) * 2 * math.pi / 19.3)
            if abs(fy - wave) < 0.6:
                continue  # a black line where they meet, as round the shapes
            if fy >= wave:
                if fy > 30.0:
                    continue  # the ground ends on row 15
                t = 1.0 - (edge - 0.9) / 9.0 - fade - max(0.0, fy - 28.0) * 0.2
                if t > 0:
                    pixels[y][x] = ("ground", GROUND, t * 0.999, 1)
            else:
                t = 1.0 - (edge - 0.9) / 14.0 - fade - max(0.0, 1.5 - fy) * 0.3
                if t > 0:
                    pixels[y][x] = ("dusk", DUSK, t * 0.999, 1)
    compose(screen, pixels, range(16))
    for row in range(16):  # a half cell alone in its row is a nub: the band ends below it
        for column in range(1, 79):
            cells = screen.cells[row]
            if ((column, row) not in blue and cells[column][0] in (hb.UPPER, hb.LOWER)
                    and cells[column - 1][0] == cells[column + 1][0] == hb.BLANK):
                screen.put(column, row, hb.BLANK, 7, 0)
    # Where a band is thinner than a cell, two colours of a ramp meet without their step: the
    # cell of the colour further in takes it.
    steps = {(12, 13): (D, 12, 5), (14, 12): (D, 14, 4)}
    solid = [[cell[1] if cell[0] == F else None for cell in line] for line in screen.cells]
    for row in range(16):
        for column in range(80):
            for (inner, outer), cell in steps.items():
                if solid[row][column] == inner and any(
                        0 <= row + j < 16 and 0 <= column + i < 80
                        and solid[row + j][column + i] == outer
                        for i, j in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                    screen.put(column, row, *cell)
    # Finished by hand: the bands end at the outer shapes' black outlines on both sides, as on
    # the left, where the screen's edge leaves no room beyond them.
    for column, row in ((2, 8), (2, 12), (74, 9), (75, 9), (74, 10), (75, 10), (74, 11),
                        (75, 11)):
        screen.put(column, row, hb.BLANK, 7, 0)


def app_done(screen):
    keep = {(c, 3): list(screen.cells[3][c]) for c in list(range(59, 63)) + list(range(68, 71))}
    for row in range(25):
        for column in range(80):
            if row < 17 and column < 53 or column >= 53:
                screen.put(column, row, hb.BLANK, 7, 0)
    # The faces lit full, a medium shade of light green over green across the middle of each
    # stroke, dark green on the far edge.
    green = [(F, 2, 0), (F, 2, 0), (M, 10, 2), (F, 10, 0), (F, 10, 0)]
    logo.draw(screen, 2, green, [2, 2, 10, 10, 10], 8, across=True,
              shape=dict(w=9.0, h=25.0, sv=3.0, sh=4.0, pitch=10.3, left=1.5, xs=2.5,
                         leg=(1.5, 5.6)),
              columns=range(53))
    # Finished by hand: the Z's lower left corner keeps the bar's dark underside; the top of
    # the X's back stroke, under the crossing, continues the lit edge of its lower arm.
    screen.put(2, 14, hb.UPPER, 10, 2)
    screen.put(45, 9, hb.LOWER, 10, 0)
    # The "1": a flag over a stem on a foot, lit from the upper left; the ramp runs across
    # the stem from its lit edge to its far edge, down the flag and along the foot.
    # The flag's nose is round; the foot ends a column short of the screen's edge, its
    # corners rounded, its upper face a step brighter than its front.
    flag = polygon([(66, 0.5), (66, 13.5), (59.5, 12.2), (57.4, 11.2), (56.4, 9.6),
                    (56.6, 7.9), (57.8, 6.6)])
    stem = rounded_rect(64, 1, 76, 44, r_tl=1.5, r_tr=1.5)
    foot = rounded_rect(56.5, 40, 79, 49, r_tl=1.5, r_tr=2.0, r_br=1.5, r_bl=1.0)
    ramp = Ramp([(F, 1, 0), (F, 1, 0), (L, 9, 1), (M, 9, 1), (D, 9, 1), (F, 9, 0)],
                [1, 1, 1, 9, 9, 9])
    picture = Picture()

    def across(x, y):
        fx, fy = x + 0.5, y + 0.5
        if stem(fx, fy) and fy < 42:
            # Across the stem, as on a column: each step of the ramp runs straight down it.
            t = 1.0 - (fx - 64) / 12.5
            if fy < 2.5:
                t = max(t, 0.9)  # the top edge catches the light
            return ramp, t
        if flag(fx, fy):
            return ramp, 0.98 - 0.55 * (fy - 1) / 12.0 - 0.25 * (fx - 54) / 12
        # The foot lit from the left as the stem is, its upper face a step brighter.
        t = 1.0 - 0.95 * (fx - 56.5) / 22.5
        return ramp, min(0.98, t + 0.15) if fy < 42 else t

    picture.fill(raster(union(flag, stem, foot)), across)
    picture.draw(screen, range(25))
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

DRAWINGS = {"app_done": app_done, "main_menu": main_menu, "roster": roster, "app_intro": app_intro,
            "music": music}


# Who drew each screen, its title, and the artist's tag where the screen leaves room for one
# (column, row from 1; dark grey). The music page leaves none: every free cell of it is
# either picture or the menu's black.
SIGNATURES = {
    "main_menu": ("Zarox '98 main menu", "Kryptik/Sable", (67, 10, "kryptik/sable")),
    "roster": ("Zarox '98 member list", "Kryptik/Sable", None),  # the credit line signs it
    "app_intro": ("Zarox '98 app intro", "Glasseye", (2, 23, "glasseye")),
    "app_done": ("Zarox '98 app done", "Vandal", (2, 23, "vandal")),
    "music": ("Zarox '98 music options", "Morrowe", None),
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
