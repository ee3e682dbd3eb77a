"""The intro's picture: a ringed planet, a blue moon and a small red planet, lit in 3-D.

Each form is a solid in a scene seen from the front and lit from the upper left: a sphere's
brightness is the cosine of its surface's angle to the light, the ring is a flat annulus
through the planet's centre, tilted towards the viewer, with three bands, and each casts
its shadow on the other. A pixel's brightness runs along its form's ramp (black, the
dark colour, the bright colour) and every cell then takes the glyph and pair of colours that
renders its two pixels best: in the middle of a form a shade between two neighbouring colours
of the ramp, so that the steps follow the form's curves, on an edge two solid halves.
"""

import math

import halfblock as hb
from shapes import ASPECT

# The 16 colours as ansilove renders them.
RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
       (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
       (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
# Shades by the share of the foreground among their dots.
SHADES = ((hb.LIGHT, 0.25), (hb.MEDIUM, 0.5), (hb.DARK, 0.75))

INVERSE = {hb.LIGHT: hb.DARK, hb.MEDIUM: hb.MEDIUM, hb.DARK: hb.LIGHT}
LIGHT = (-0.6, -0.5, 0.5)  # towards the light: left, up and a little towards the viewer


FLOOR = 0.12  # the night side's limb: a light shade of the dark colour, never black


def lit(cosine):
    """Brightness from the cosine of a surface's angle to the light, the falloff running on
    past the terminator so that the night side steps down to its limb."""
    return FLOOR + (1.0 - FLOOR) * max(0.0, (cosine + 0.3) / 1.3) ** 1.3


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def dot(a, b):
    return sum(p * q for p, q in zip(a, b))


def mix(a, b, share):
    """Colour `a` with `share` of it over colour `b`, as RGB."""
    return tuple(share * p + (1.0 - share) * q for p, q in zip(RGB[a], RGB[b]))


def ramp(dark, bright, *starts):
    """A form's steps from black over shades of `dark` to solid `dark`, then over shades of
    `bright` on `dark` to solid `bright`: eight brightnesses from which each step begins."""
    colours = [RGB[0]] + [mix(dark, 0, s) for s in (0.25, 0.5, 0.75, 1.0)]
    colours += [mix(bright, dark, s) for s in (0.25, 0.5, 0.75, 1.0)]
    return list(zip(starts, colours[1:])), colours[0]


def ramp_colour(steps, t):
    """RGB of the step of brightness t."""
    found, colour = steps
    for start, c in found:
        if t >= start:
            colour = c
    return colour


def cell_for(top, bottom, colours, shades=True, keep=()):
    """The (glyph, fg, bg) from `colours` that renders the target RGB pixels `top` and
    `bottom` (None: black space that should stay black) closest; with `shades` false, only
    solid halves, and then the pixels named in `keep` ("top", "bottom") never black: on a
    form's edge a pixel from a dark shade of its dark colour up keeps its form; where two
    forms meet (both named), a tie goes to the brighter colour."""
    def error(want, got, empty):
        d = (3 * (want[0] - got[0]) ** 2 + 4 * (want[1] - got[1]) ** 2
             + 2 * (want[2] - got[2]) ** 2)
        return d * (2.0 if empty else 1.0)

    wt = top or RGB[0]  # space: black
    wb = bottom or RGB[0]
    best = None
    for fg in sorted(colours):
        for bg in sorted(colours):
            if bg >= 8:
                continue
            options = [(hb.UPPER, fg, bg), (hb.LOWER, bg, fg)]  # the colours of the halves
            if bg == 0:
                options.append((hb.FULL, fg, fg))
            if fg != bg and shades:
                options += [(ch, share) for ch, share in SHADES]
            for option in options:
                if len(option) == 3:
                    a, b = RGB[option[1]], RGB[option[2]]
                else:
                    a = b = mix(fg, bg, option[1])
                if ("top" in keep and a == RGB[0]) or ("bottom" in keep and b == RGB[0]):
                    continue
                e = error(wt, a, top is None) + error(wb, b, bottom is None)
                if len(option) == 2:
                    e += 200.0  # a block where it does as well as a shade
                # where two forms meet, of two equally good cells the brighter
                lift = -sum(a) - sum(b) if len(keep) == 2 else 0.0
                if best is None or (e, lift) < best[:2]:
                    best = (e, lift, option, fg, bg)
    _, _, option, fg, bg = best
    if len(option) == 3:  # two solid halves, written as the screens write them
        screen = hb.Screen()
        screen.put_pair(0, 0, option[1], option[2])
        return tuple(screen.cells[0][0])
    if fg == 0:
        return INVERSE[option[0]], bg, 0  # the same dots, drawn in the colour rather than black
    return option[0], fg, bg


FAINT = 0.32  # the inner band's brightness: so thin that it shows only against the sky


class Scene:
    """A ringed planet at (cx, cy) (a column and a pixel row) of radius r columns."""

    def __init__(self, cx, cy, r, tilt, opening):
        self.cx, self.cy, self.r = cx, cy, r
        self.light = unit(LIGHT)
        t, a = math.radians(tilt), math.radians(opening)
        # The ring's plane: e1 along its long axis on the screen, e2 towards the viewer and
        # down, so that its near half passes below the planet's centre.
        self.e1 = (math.cos(t), math.sin(t), 0.0)
        self.e2 = (-math.sin(t) * math.sin(a), math.cos(t) * math.sin(a), math.cos(a))
        e1, e2 = self.e1, self.e2
        self.normal = unit((e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]))

    @staticmethod
    def band(rho):
        """The ring's brightness at rho planet radii from the centre, or None off it: a faint
        inner band, a middle one of the dark colour and a bright outer band."""
        if 1.25 <= rho < 1.5:
            return FAINT
        if 1.5 <= rho < 1.8:
            return 0.55
        if 1.8 <= rho < 2.25:
            return 1.0
        return None

    def ring_at(self, X, Y):
        """(depth, rho) of the ring's plane seen at X, Y (columns from the centre)."""
        e1, e2 = self.e1, self.e2
        det = e1[0] * e2[1] - e1[1] * e2[0]
        a = (X * e2[1] - Y * e2[0]) / det
        b = (e1[0] * Y - e1[1] * X) / det
        return a * e1[2] + b * e2[2], math.hypot(a, b) / self.r

    def in_planet_shadow(self, p):
        """Whether the point p lies in the planet's shadow."""
        b = dot(p, self.light)
        c = dot(p, p) - self.r * self.r
        disc = b * b - c
        return disc > 0 and -b + math.sqrt(disc) > 0 and b < 0

    def in_ring_shadow(self, p):
        """Whether the point p lies in the ring's shadow."""
        ln = dot(self.light, self.normal)
        if abs(ln) < 1e-6:
            return False
        s = -dot(p, self.normal) / ln
        if s <= 0:
            return False
        q = tuple(pc + s * lc for pc, lc in zip(p, self.light))
        return self.band(math.sqrt(dot(q, q)) / self.r) is not None

    def pixel(self, x, y):
        """(form, brightness) of the pixel centred at x, y, or None for space."""
        X, Y = x - self.cx, (y - self.cy) * ASPECT
        zs = None
        if X * X + Y * Y < self.r * self.r:
            zs = math.sqrt(self.r * self.r - X * X - Y * Y)
        zr, rho = self.ring_at(X, Y)
        ring = self.band(rho)
        if ring is not None and (zs is None or zr > zs) and not (ring == FAINT and zs is not None):
            p = (X, Y, zr)
            t = ring * (1.0 if zr > 0 else 0.5)
            if self.in_planet_shadow(p):
                t *= 0.3
            return "ring", t
        if zs is None:
            return None
        p = (X, Y, zs)
        n = tuple(c / self.r for c in p)
        t = lit(dot(n, self.light))
        if self.in_ring_shadow(p):
            t = FLOOR + 0.45 * (t - FLOOR)
        return "planet", t


def sphere(cx, cy, r, x, y):
    """Brightness of a lone sphere's pixel at x, y, or None off it."""
    X, Y = (x - cx) / r, (y - cy) * ASPECT / r
    if X * X + Y * Y >= 1.0:
        return None
    n = (X, Y, math.sqrt(1.0 - X * X - Y * Y))
    return lit(dot(n, unit(LIGHT)))


PALETTES = {"planet": (0, 4, 12), "ring": (0, 1, 9), "moon": (0, 1, 9), "small": (0, 4, 12)}
RAMPS = {"planet": ramp(4, 12, 0.1, 0.16, 0.22, 0.28, 0.5, 0.59, 0.68, 0.78),
         "small": ramp(4, 12, 0.1, 0.17, 0.24, 0.31, 0.48, 0.56, 0.64, 0.72),
         "moon": ramp(1, 9, 0.1, 0.17, 0.24, 0.31, 0.48, 0.56, 0.64, 0.72),
         "ring": ramp(1, 9, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9)}
STARS = ((3, 1, 9), (27, 0, 15), (71, 2, 9), (77, 6, 7), (60, 0, 12), (6, 11, 9), (18, 14, 7),
         (76, 13, 9), (64, 15, 9), (2, 15, 7), (31, 15, 9), (52, 15, 12), (21, 3, 9),
         (66, 4, 15))


def draw(screen, rows=16):
    """Draws the picture into the screen's first `rows` rows."""
    scene = Scene(40.0, 15.5, 10.4, tilt=-5.0, opening=12.0)
    pixels = [[None] * 80 for _ in range(2 * rows)]
    for y in range(2 * rows):
        for x in range(80):
            fx, fy = x + 0.5, y + 0.5
            pixels[y][x] = scene.pixel(fx, fy)
            for form, (mx, my, mr) in (("moon", (9.5, 8.0, 5.5)), ("small", (71.5, 19.5, 4.4))):
                t = sphere(mx, my, mr, fx, fy)
                if t is not None:
                    pixels[y][x] = form, t
    # A ring pixel unlike both its neighbours in the ring, left and right, is a nub of the
    # line where two of its tones meet: it takes the tone on its left.
    for line in pixels:
        for x in range(1, 79):
            left, here, right = line[x - 1], line[x], line[x + 1]
            if (here and left and right and here[0] == left[0] == right[0] == "ring"
                    and left[1] != here[1] != right[1]):
                line[x] = left

    def render(column, row, shades=True):
        pair = pixels[2 * row][column], pixels[2 * row + 1][column]
        if pair == (None, None):
            return hb.BLANK, 7, 0
        colours = sorted({c for p in pair if p for c in PALETTES[p[0]]})
        top, bottom = (ramp_colour(RAMPS[p[0]], p[1]) if p else None for p in pair)
        one_form = all(pair) and pair[0][0] == pair[1][0]
        keep = () if one_form and shades else tuple(
            half for half, p in zip(("top", "bottom"), pair) if p and p[1] >= RAMPS[p[0]][0][2][0])
        return cell_for(top, bottom, colours, one_form and shades, keep)

    for row in range(rows):
        for column in range(80):
            screen.put(column, row, *render(column, row))
    # A cell inside one sphere between two equal neighbours of it, unlike them, is a speck
    # in a step of the ramp: it takes the step of its neighbours.
    def form_of(column, row):
        pair = pixels[2 * row][column], pixels[2 * row + 1][column]
        return pair[0][0] if all(pair) and pair[0][0] == pair[1][0] != "ring" else None

    cells = [[list(cell) for cell in line] for line in screen.cells[:rows]]
    for row in range(1, rows - 1):
        for column in range(1, 79):
            form = form_of(column, row)
            for (c1, r1), (c2, r2) in (((column - 1, row), (column + 1, row)),
                                       ((column, row - 1), (column, row + 1))):
                if (form and form_of(c1, r1) == form == form_of(c2, r2)
                        and cells[r1][c1] == cells[r2][c2] != cells[row][column]):
                    screen.put(column, row, *cells[r1][c1])
                    break
    # A shade with no shade of the same two colours round it is a speck: solid halves instead.
    cells = [[list(cell) for cell in line] for line in screen.cells[:rows]]
    for row in range(rows):
        for column in range(80):
            ch, fg, bg = cells[row][column]
            if ch in INVERSE and not any(
                    cells[r][c][0] in INVERSE and cells[r][c][1:] == [fg, bg]
                    for r in range(max(0, row - 1), min(rows, row + 2))
                    for c in range(max(0, column - 1), min(80, column + 2))
                    if (r, c) != (row, column)):
                screen.put(column, row, *render(column, row, shades=False))
    for column, row, fg in STARS:
        if screen.cells[row][column] == [hb.BLANK, 7, 0]:
            screen.put(column, row, hb.MIDDLE_DOT, fg, 0)
