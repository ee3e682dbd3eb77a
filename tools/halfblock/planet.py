"""The intro's picture: a ringed planet, a blue moon and a small red planet, lit from the left.

The planet and the moons are spheres lit from the upper left, so that the night side is a
crescent on the right: each pixel takes a step of its form's ramp from the cosine of its
surface's angle to the light (the day side the bright colour, a narrow terminator through
the three shades of the bright colour over the dark one, the dark colour past it, a rim of
it all round so that the disc stays whole against the sky). The ring is a thin ellipse of
two one-pixel lines, bright outside and dark inside, in front of the planet below its
centre and hidden behind it above, where only its dark outer line shows; it casts a band of
shadow on the planet below its near half. Each cell then takes the glyph and pair of colours
that renders its two pixels best: inside one form a shade between two neighbouring steps, on
an edge two solid halves; beside a limb a half-column block rounds the outline.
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


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def dot(a, b):
    return sum(p * q for p, q in zip(a, b))


def mix(a, b, share):
    """Colour `a` with `share` of it over colour `b`, as RGB."""
    return tuple(share * p + (1.0 - share) * q for p, q in zip(RGB[a], RGB[b]))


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




def steps(dark, bright):
    """A form's nine steps as RGB: black, light, medium and dark shades of `dark`, solid
    `dark`, the three shades of `bright` over it, solid `bright`."""
    return [mix(dark, 0, s) for s in (0.0, 0.25, 0.5, 0.75, 1.0)] + [
        mix(bright, dark, s) for s in (0.25, 0.5, 0.75, 1.0)]


def step_of(cosine, bounds):
    """The step (1-8) of a surface at `cosine` to the light: `bounds` holds the cosines from
    which the steps 2 to 8 begin."""
    return 1 + sum(cosine >= b for b in bounds)


LIGHT = (-0.75, -0.3, 0.55)  # towards the light: left, a little up and towards the viewer


class Sphere:
    """A sphere at (cx, cy) (a column and a pixel row) of radius r columns, lit from the
    upper left: the day side solid bright, a narrow terminator of the bright colour's
    shades over the dark one, the dark colour past it, shades of it on the night side and a
    thin rim of the dark colour all round, so that the disc stays whole against the sky."""

    def __init__(self, cx, cy, r, bounds, rim=4):
        self.cx, self.cy, self.r, self.bounds, self.rim = cx, cy, r, bounds, rim
        self.light = unit(LIGHT)

    def normal(self, x, y):
        """The unit normal of the surface seen at x, y, or None off the disc."""
        X, Y = (x - self.cx) / self.r, (y - self.cy) * ASPECT / self.r
        d = X * X + Y * Y
        return None if d >= 1.0 else (X, Y, math.sqrt(1.0 - d))

    def step(self, x, y):
        n = self.normal(x, y)
        if n is None:
            return None
        s = step_of(dot(n, self.light), self.bounds)
        if math.hypot(n[0], n[1] / ASPECT) * self.r > self.r - 0.75:  # the rim: a pixel wide
            s = max(s, self.rim)
        return s


class Ring:
    """A thin ring round (cx, cy): an ellipse of half axes a columns and b pixel rows, turned
    by `tilt` degrees (its right end up), drawn as two one-pixel lines, the bright outer one
    and the dark inner one, and so seen nearly edge on; its near half runs below the centre."""

    def __init__(self, cx, cy, a, b, tilt):
        self.cx, self.cy, self.a, self.b = cx, cy, a, b
        self.t = math.radians(tilt)

    def point(self, angle, shrink):
        """Pixel coordinates of the line `shrink` (columns along a, pixels along b) inside
        the outer line, at `angle` (0: the right end, 90: the nearest point, below)."""
        u = (self.a - shrink) * math.cos(angle)
        v = (self.b - shrink * 0.7) * ASPECT * math.sin(angle)  # in columns
        c, s = math.cos(self.t), math.sin(self.t)
        return self.cx + u * c - v * s, self.cy + (u * s + v * c) / ASPECT

    def pixels(self):
        """{(x, y): (step, near)} of the ring's pixels; where the ring turns at its ends, its
        inner line counts as near, so that the band shows whole there."""
        found = {}
        for line, (shrink, step) in enumerate(((0.0, 8), (0.45, 4), (0.9, 4), (1.3, 4))):
            for i in range(4000):
                angle = 2 * math.pi * i / 4000
                x, y = self.point(angle, shrink)
                key = (int(math.floor(x)), int(math.floor(y)))
                near = math.sin(angle) > 0 or abs(math.cos(angle)) > 0.92
                if key not in found or (line == 0 and found[key][0] != 8):
                    found[key] = (step, near)
        return found


PALETTES = {"planet": (0, 4, 12), "ring": (0, 1, 9), "moon": (0, 1, 9), "small": (0, 4, 12)}
STEPS = {"planet": steps(4, 12), "small": steps(4, 12), "moon": steps(1, 9), "ring": steps(1, 9)}
STARS = ((3, 1, 9), (27, 0, 15), (71, 2, 9), (77, 6, 7), (60, 0, 12), (6, 11, 9), (18, 14, 7),
         (76, 13, 9), (64, 15, 9), (2, 15, 7), (31, 15, 9), (52, 15, 12), (21, 3, 9),
         (66, 4, 15))


def draw(screen, rows=16):
    """Draws the picture into the screen's first `rows` rows."""
    cx, cy = 40.0, 15.5
    night = (-0.86, -0.78, -0.66)
    body = Sphere(cx, cy, 10.4, night + (0.0, 0.1, 0.2, 0.3))
    moon = Sphere(9.5, 8.0, 5.5, night + (0.1, 0.22, 0.34, 0.46))
    small = Sphere(71.5, 19.5, 4.4, night + (0.1, 0.22, 0.34, 0.46))
    ring = Ring(cx, cy, 21.5, 5.6, tilt=-6.0).pixels()
    pixels = [[None] * 80 for _ in range(2 * rows)]
    for y in range(2 * rows):
        for x in range(80):
            fx, fy = x + 0.5, y + 0.5
            for form, sphere in (("planet", body), ("moon", moon), ("small", small)):
                s = sphere.step(fx, fy)
                if s is not None:
                    pixels[y][x] = form, s
            r = ring.get((x, y))
            if r is not None:
                step, near = r
                if near:
                    pixels[y][x] = "ring", step
                elif step == 8 and (pixels[y][x] is None or pixels[y][x][0] != "planet"):
                    pixels[y][x] = "ring", 4  # the far half: its outer line, dark
    # The near half of the ring casts its shadow on the planet below it and to the right:
    # a band as wide as the ring, a step of the dark colour on the day side.
    for (x, y), (step, near) in ring.items():
        if not near:
            continue
        for dx, dy in ((1, 1),):
            if 0 <= y + dy < 2 * rows and 0 <= x + dx < 80:
                p = pixels[y + dy][x + dx]
                if p and p[0] == "planet" and (x + dx, y + dy) not in ring:
                    pixels[y + dy][x + dx] = "planet", min(p[1], 4)

    def render(column, row, shades=True):
        pair = pixels[2 * row][column], pixels[2 * row + 1][column]
        if pair == (None, None):
            return hb.BLANK, 7, 0
        colours = sorted({c for p in pair if p for c in PALETTES[p[0]]})
        top, bottom = (STEPS[p[0]][p[1]] if p else None for p in pair)
        one_form = all(pair) and pair[0][0] == pair[1][0]
        keep = () if one_form and shades else tuple(
            half for half, p in zip(("top", "bottom"), pair) if p and p[1] >= 3)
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
    # A shade on the outline, the sky above or below it, would fray the round edge: solid
    # halves instead.
    cells = [[list(cell) for cell in line] for line in screen.cells[:rows]]
    for row in range(rows):
        for column in range(80):
            if cells[row][column][0] in INVERSE and any(
                    0 <= r < rows and cells[r][column] == [hb.BLANK, 7, 0]
                    for r in (row - 1, row + 1)):
                screen.put(column, row, *render(column, row, shades=False))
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
    # Where a sphere's limb covers most of a blank cell's inner half, that half is drawn in
    # the colour of the solid cell beside it, so that the round edge steps by half columns.
    for sphere in (body, moon, small):
        for row in range(rows):
            for column in range(80):
                if screen.cells[row][column] != [hb.BLANK, 7, 0]:
                    continue
                spans = []
                for y in (2 * row + 0.5, 2 * row + 1.5):
                    Y = (y - sphere.cy) * ASPECT
                    w = math.sqrt(max(0.0, sphere.r * sphere.r - Y * Y))
                    spans.append((sphere.cx - w, sphere.cx + w))
                lo, hi = max(a for a, _ in spans), min(b for _, b in spans)
                for inner, cover, ch in ((column + 1, column + 0.5 <= lo <= column + 0.9, hb.RIGHT),
                                         (column - 1, column + 0.1 <= hi <= column + 0.5, hb.LEFT)):
                    if cover and 0 <= inner < 80 and screen.cells[row][inner][0] == hb.FULL:
                        screen.put(column, row, ch, screen.cells[row][inner][1], 0)
    for column, row, fg in STARS:
        if screen.cells[row][column] == [hb.BLANK, 7, 0]:
            screen.put(column, row, hb.MIDDLE_DOT, fg, 0)
