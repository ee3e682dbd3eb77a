"""The application-done page's artwork: a green ZAROX and a tall blue "1".

Both are drawn on the 80x50 pixel grid. Each pixel of a form holds a brightness on its
ramp; a cell whose two pixels lie on one ramp becomes one cell of that ramp (a full block or
a shade of its lighter colour over its darker one), any other cell two solid halves.

The letters are lit from the upper left: a light green edge facing the light, a white gleam
at the upper left end of each letter's top, then light green stepping through shades into
green across each stroke and down the letter, green on the far edges and the insides of the
counters, and a dark grey drop shadow, which the X's front stroke also casts on the stroke
behind it. The "1" is one solid of turning: a cylinder standing on a wider drum in the same
light, so that every step of shade runs down the stem and on into the foot; its flag is a
wedge lit along its slope, gleaming at its tip, and a flat band round the flag and the stem
carries the words, lit along its upper rim and shading the row under it. The figure casts
the letters' dark grey shadow, under the flag and down its right side."""

import math

import halfblock as hb
import logo
from shapes import ASPECT, band, minus, polygon, raster, rounded_rect

L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL


class Ramp:
    """Steps from dark to light, each from its brightness on: the cell it fills, and the
    solid colour a pixel of that step takes in a cell it shares with another form or with
    black."""

    def __init__(self, steps):
        self.steps = steps

    def at(self, t):
        return [s for s in self.steps if s[0] <= t][-1] if t >= self.steps[0][0] else self.steps[0]


GREEN = Ramp([(0.0, (M, 8, 2), 2), (0.12, (F, 2, 0), 2), (0.42, (L, 10, 2), 2),
              (0.54, (M, 10, 2), 10), (0.66, (D, 10, 2), 10), (0.78, (F, 10, 0), 10),
              (0.97, (D, 15, 2), 15)])
BLUE = Ramp([(0.0, (D, 1, 0), 1), (0.12, (F, 1, 0), 1), (0.36, (L, 9, 1), 1),
             (0.48, (M, 9, 1), 9), (0.6, (D, 9, 1), 9), (0.72, (F, 9, 0), 9),
             (0.98, (F, 15, 0), 15)])
SHADOW = 8

# The letters: ZARO from the group's font, condensed to fit the left part of the page, and
# an X of two broad strokes drawn here.
SHAPE = dict(w=9.0, h=25.0, sv=3.0, sh=4.0, pitch=10.3, left=1.5, xs=2.5, leg=(1.2, 5.4))
TOP = 5  # pixel row of the letters' top
X_LEFT, X_RIGHT = 42.4, 52.0


def x_letter():
    """Two strokes three and a half columns broad; the one falling to the right passes in
    front, the other behind it, where the front one's shadow falls on it."""
    h, xs = SHAPE["h"], 3.4
    front = band(X_LEFT, 0, X_RIGHT - xs, h, xs)
    back = band(X_RIGHT - xs, 0, X_LEFT, h, xs)
    return front, minus(back, front)


def logo_shapes():
    zaro = logo.letters(**SHAPE)
    front, back = x_letter()

    def down(s):
        return lambda x, y: s(x, y - TOP)

    return (down(lambda x, y: x < X_LEFT - 0.6 and zaro(x, y)), down(front), down(back))


def runs(mask, x, y):
    return (logo.run(mask, x, y, -1, 0), logo.run(mask, x, y, 1, 0),
            logo.run(mask, x, y, 0, -1), logo.run(mask, x, y, 0, 1))


def logo_pixels(pixels):
    letters, front, back = (raster(s) for s in logo_shapes())
    mask = [[letters[y][x] or front[y][x] or back[y][x] for x in range(80)] for y in range(50)]
    hollow = logo.counters(mask)
    h = SHAPE["h"]
    for part, dim in ((letters, 0.0), (back, 0.1), (front, 0.0)):
        for y in range(50):
            for x in range(80):
                if not part[y][x]:
                    continue
                left, right, up, down = runs(part, x, y)
                wide = left + right - 1
                tall = (up + down - 1) * ASPECT
                # Across the narrower way of the stroke, from the lit side to the far side.
                if wide <= tall:
                    across = (left - 0.5) / wide
                else:
                    across = (up - 0.5) / (up + down - 1)
                t = 1.0 - 0.5 * across - 0.36 * (y - TOP) / h - dim
                edge_lit = left == 1 or up == 1
                edge_far = right == 1 or down == 1
                if part is back and (front[y][x - 1] or front[y - 1][x]):
                    edge_lit, edge_far = False, True  # where it passes behind, in shadow
                if any(hollow[y + j][x + i] for i, j in ((1, 0), (-1, 0), (0, 1), (0, -1))
                       if 0 <= y + j < 50 and 0 <= x + i < 80):
                    t = min(t, 0.3)  # the inner edge of a counter lies in shadow
                elif edge_lit and left == 1 and right > 1:
                    t = max(t, 0.8)  # a left edge faces the light, down to its lower corner
                elif edge_far:
                    t = min(t, 0.3)
                elif edge_lit:
                    t = max(t, 0.8)
                t = min(t, 0.96) if part is not back else max(0.15, min(t, 0.9))
                pixels[y][x] = (GREEN, max(0.0, min(1.0, t)))
    # The gleam: the cell at the upper left end of each letter's top edge, the one that
    # faces the light most.
    for i in range(5):
        x0 = int(SHAPE["left"] + i * SHAPE["pitch"])
        x1 = int(X_LEFT + 4) if i == 4 else int(x0 + SHAPE["w"])
        y, x = min((y, x) for y in range(50) for x in range(x0, x1)
                   if mask[y][x] and not hollow[y][x])
        for xx in (x, x + 1):
            for yy in (y - y % 2, y - y % 2 + 1):
                if mask[yy][xx]:
                    pixels[yy][xx] = (GREEN, 1.0)
    # The drop shadow: a pixel down and one column to the right, kept out of the counters;
    # the X's front stroke casts it on the stroke behind as well.
    for y in range(2, 50):
        for x in range(1, 80):
            behind = back[y][x] and not front[y][x]
            between = (x < 54 and abs(y - TOP - SHAPE["h"] / 2) < 5 and pixels[y][x] is None
                       and any(back[y][x + i] for i in (1, 2))
                       and any(front[y][x - i] for i in (1, 2)))
            if (behind and (front[y - 1][x - 1] or front[y - 2][x - 1])) or between:
                pixels[y][x] = SHADOW
                continue
            if (pixels[y][x] is None and not hollow[y][x] and mask[y - 1][x - 1]
                    and x < 54):
                pixels[y][x] = SHADOW
            elif pixels[y][x] is None and not hollow[y][x] and mask[y - 2][x - 1] and x < 54:
                pixels[y][x] = SHADOW


# The "1": stem, flag and foot (columns and pixel rows).
STEM = (64.0, 76.5)
FOOT = (56.5, 79.0)
BAND = (6, 8)  # pixel rows of the flat band that carries "pack" and "one"


def one_shapes():
    flag = polygon([(64.5, 0.0), (64.5, 17.0), (57.4, 10.6), (57.4, 5.0)])
    stem = rounded_rect(STEM[0], 0.5, STEM[1], 44, r_tl=0.8, r_tr=1.6)
    foot = rounded_rect(FOOT[0], 40, FOOT[1], 49.5, r_tl=1.5, r_tr=2.0, r_br=1.0, r_bl=1.0)
    return flag, stem, foot


def light_across(x):
    """The light on the solid of turning at column x, one for the stem and the foot alike:
    full on the side that faces it, falling off round the stem's far side as the cosine
    of the surface's turn away, so that the steps narrow towards the dark edge."""
    if x < FOOT[0] + 2.0:
        return 0.7  # the foot's left rim turns away from the viewer
    turn = max(0.0, (x - 67.0) / (STEM[1] - 67.0))
    return 0.9 * math.cos(min(1.0, turn) * math.pi / 2) ** 1.2 if turn < 1.0 else 0.05


def one_pixels(pixels):
    flag_s, stem_s, foot_s = one_shapes()
    flag, stem, foot = raster(flag_s), raster(stem_s), raster(foot_s)
    slope = math.hypot(7.1, 5.0)
    for y in range(50):
        for x in range(54, 80):
            fx, fy = x + 0.5, y + 0.5
            if flag[y][x] and not stem[y][x]:
                # Lit along its slope: the steps run parallel to the upper edge, from the
                # light it faces down to the underside; the band crosses it flat.
                depth = ((fx - 64.5) * 5.0 + fy * 7.1) / slope  # rows under the slope
                if BAND[0] <= y < BAND[1]:
                    t = 0.3
                elif y == BAND[0] - 1:
                    t = 0.8
                else:
                    t = 0.92 - 0.085 * depth if y < BAND[0] else 0.8 - 0.1 * (depth - 3.0)
                    if y in (BAND[1], BAND[1] + 1):
                        t -= 0.25  # in the band's shadow
                pixels[y][x] = (BLUE, t)
            elif stem[y][x] and y < 41:
                t = light_across(fx) - 0.07 * fy / 40.0
                if fx < STEM[0] + 1.0 and fy > 17.0:
                    t = min(t, 0.66)  # the lit side's edge, where the stem turns away
                if fy < 1.6:
                    t = max(t, 0.8)  # the top edge catches the light
                elif BAND[0] <= y < BAND[1]:
                    t = 0.3  # the flat band with the word
                elif y == BAND[0] - 1:
                    t = min(0.95, t + 0.25)  # the band's upper rim
                elif y in (BAND[1], BAND[1] + 1):
                    t -= 0.25  # and the row under it lies in its shadow
                pixels[y][x] = (BLUE, t)
            elif foot[y][x]:
                # The front as the stem's foot has it, so that each step runs on down.
                t = light_across(fx) - 0.07
                if fy < 42:
                    t = min(0.9, t + 0.2)  # the drum's upper face, open to the light
                pixels[y][x] = (BLUE, t)
    # The drop shadow, as the letters have it: a column to the right and a pixel down.
    figure = [[pixels[y][x] is not None for x in range(80)] for y in range(50)]
    for y in range(1, 50):
        for x in range(55, 80):
            if not figure[y][x] and (figure[y - 1][x - 1] or y > 1 and figure[y - 2][x - 1]):
                pixels[y][x] = SHADOW
    # The gleam: the flag's tip, the point of the figure that faces the light most.
    x, y = min((x, y) for y in range(50) for x in range(54, 80) if flag[y][x])
    for yy in (y - y % 2, y - y % 2 + 1):
        if isinstance(pixels[yy][x], tuple):
            pixels[yy][x] = (BLUE, 1.0)


def solid(value):
    return value[0].at(value[1])[2] if isinstance(value, tuple) else value


def draw_pixels(screen, pixels, rows, columns):
    for row in rows:
        for column in columns:
            top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
            if top is None and bottom is None:
                continue
            if isinstance(top, tuple) and isinstance(bottom, tuple) and top[0] is bottom[0]:
                ch, fg, bg = top[0].at((top[1] + bottom[1]) / 2)[1]
                screen.put(column, row, ch, fg, bg)
                continue
            a, b = solid(top) if top is not None else 0, solid(bottom) if bottom is not None else 0
            if a >= 8 and b >= 8 and a != b:
                # Of two bright colours the shadow or the darker step gives way.
                if b == SHADOW:
                    b = 0
                elif a == SHADOW:
                    a = 0
                elif a > b:
                    b -= 8
                else:
                    a -= 8
            screen.put_pair(column, row, a, b)


def draw(screen):
    pixels = [[None] * 80 for _ in range(50)]
    logo_pixels(pixels)
    one_pixels(pixels)
    draw_pixels(screen, pixels, range(25), range(80))
