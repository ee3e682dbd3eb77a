"""The intro's picture: a ringed planet, a blue moon and a small red planet, lit from the left.

The planet and the moons are spheres lit from high on the upper left and a little from the
viewer, so that the terminator runs slantwise round the disc, moving from row to row, and the
night side is a dark crescent on the lower right: each pixel has the cosine of its surface to
the light, and a cell inside one sphere takes the step of its form's ladder for its two
pixels' mean (the bright colour, its three shades over the dark colour, the dark colour on
the night side, never black). The planet is centred on a corner of the grid's pixels, so that
its two limbs mirror each other row by row, and carries a small gleam where its surface faces
halfway between the light and the viewer: a cell of yellow between two half shades of yellow
over dark red. The ring is an even band round the planet, a little wider on its near side
below the centre, tapering at its tips, in front of the planet there and hidden behind it
above; it lies in dark blue at the back and at its tips and steps up through light blue's
shades to light blue at its front, its shades in whole cells. Where the near half crosses
the face, the planet steps down through its shades to a line of its dark colour above the
band and lies in the band's shadow below it. A cell on an edge takes two solid halves; where
two bright colours meet in one, the planet behind takes its dark colour; beside a limb a
half-column block rounds the outline.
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




LIGHT = unit((-0.6, -0.58, 0.48))  # towards the light: left, well up and towards the viewer
# The gleam lies where the surface faces halfway between the light and the viewer.
GLEAM = unit((LIGHT[0], LIGHT[1], LIGHT[2] + 1.0))

# A form's ladder of cells from its night side to its lit side: the dark colour solid, the
# bright colour's three shades over it and the bright colour solid. `TERMINATOR` the cosines
# to the light from which the steps 1 up begin.
LADDERS = {
    "red": ((hb.FULL, 4, 0), (hb.LIGHT, 12, 4), (hb.MEDIUM, 12, 4), (hb.DARK, 12, 4),
            (hb.FULL, 12, 0)),
    "blue": ((hb.FULL, 1, 0), (hb.LIGHT, 9, 1), (hb.MEDIUM, 9, 1), (hb.DARK, 9, 1),
             (hb.FULL, 9, 0)),
}
LADDERS["ring"] = LADDERS["blue"]
RING_DARK, RING_RAMP = 0.3, 1.1  # where round the ring its ramp begins, and how fast it rises
SOLID = {"red": (4, 12), "blue": (1, 9), "ring": (1, 9)}  # dark and bright colour of each ladder
TERMINATOR = (-0.1, 0.08, 0.26, 0.44)
REACH = 1.5  # the distance on the disc, in radii, from the lit point to the light's edge


# The caps on the planet's brightness one, two, ... pixels above and below the ring's near
# half where it crosses the face.
RIM_ABOVE = (-0.2, 0.2, 0.3)
SHADOW_BELOW = (0.0, 0.2)


def step_of(light, bounds=TERMINATOR):
    """The ladder step (0-4) of a surface lit at `light` (its cosine to the light)."""
    return sum(light >= b for b in bounds)


class Sphere:
    """A sphere at (cx, cy) (a column and a pixel row) of radius r columns in the colours of
    `ladder`, lit from the upper left."""

    def __init__(self, cx, cy, r, ladder):
        self.cx, self.cy, self.r, self.ladder = cx, cy, r, ladder

    def light(self, x, y):
        """The cosine to the light of the surface seen at pixel centre x, y, or None off the
        disc."""
        X, Y = (x - self.cx) / self.r, (y - self.cy) * ASPECT / self.r
        d = X * X + Y * Y
        if d >= 1.0:
            return None
        z = math.sqrt(1.0 - d)
        return dot((X, Y, z), LIGHT)

    def gleam(self):
        """The column and pixel row where the surface faces halfway between the light and
        the viewer."""
        return self.cx + GLEAM[0] * self.r, self.cy + GLEAM[1] * self.r / ASPECT


class Ring:
    """A flat ring round (cx, cy): an ellipse of half axes a and b columns turned by `tilt`
    degrees (its right end up), seen from a little above so that its near half runs below
    the centre, drawn as a band `back` columns wide at the far side, widening evenly to
    `front` at the near side."""

    def __init__(self, cx, cy, a, b, tilt, back, front):
        self.cx, self.cy, self.a, self.b = cx, cy, a, b
        self.t = math.radians(tilt)
        self.back, self.front = back, front

    def at(self, x, y):
        """(sine, along) of the ring at pixel centre x, y: how far round it from the far
        side (-1) to the near side (1), and how far along it from the left tip (0) to the
        right (1); None off the ring."""
        dx, dy = x - self.cx, (y - self.cy) * ASPECT
        c, s = math.cos(self.t), math.sin(self.t)
        u, v = dx * c + dy * s, -dx * s + dy * c
        rho = math.hypot(u / self.a, v / self.b)
        if rho == 0.0:
            return None
        grad = math.hypot(u / self.a ** 2, v / self.b ** 2) / rho
        distance = (1.0 - rho) / grad  # columns inside the outer edge (negative: outside)
        sine = v / (self.b * rho)
        along = u / (self.a * rho)  # -1 the left tip, 1 the right
        width = self.back + (self.front - self.back) * (1.0 + sine) / 2.0
        width *= 1.0 - 0.7 * max(0.0, (abs(along) - 0.9) / 0.1)  # the tips taper
        if not 0.0 <= distance < width:
            return None
        return sine, (along + 1.0) / 2.0


def ring_light(sine, along):
    """The ring's brightness at `sine` round it (-1 the far side, 1 the near side) and
    `along` it (0 its left tip): dark blue behind, stepping up through the shades where it
    turns, lit in front, a little brighter on the left towards the light."""
    return min(0.8, -0.1 + (sine - RING_DARK) * RING_RAMP) + 0.06 * (0.5 - along)


# The stars: column, row, colour.
STARS = ((3, 1, 9), (27, 0, 15), (71, 2, 9), (77, 6, 7), (60, 0, 12), (6, 11, 9), (18, 14, 7),
         (76, 13, 9), (64, 15, 9), (2, 15, 7), (31, 15, 9), (52, 15, 12), (21, 3, 9),
         (66, 4, 15))


def draw(screen, rows=16):
    """Draws the picture into the screen's first `rows` rows: each pixel a form, its ladder
    and a brightness; a cell inside one form takes the ladder's step of its two pixels' mean,
    a cell on an edge two solid halves."""
    cx, cy = 40.0, 16.0
    body = Sphere(cx, cy, 10.6, "red")
    moon = Sphere(9.5, 8.0, 5.5, "blue")
    small = Sphere(71.5, 19.5, 4.4, "red")
    ring = Ring(cx, cy, 22.0, 5.0, tilt=-7.0, back=1.6, front=2.8)
    pixels = [[None] * 80 for _ in range(2 * rows)]  # (form, ladder, brightness)
    for y in range(2 * rows):
        for x in range(80):
            fx, fy = x + 0.5, y + 0.5
            for form, sphere in (("planet", body), ("moon", moon), ("small", small)):
                light = sphere.light(fx, fy)
                if light is not None:
                    pixels[y][x] = form, sphere.ladder, light
            r = ring.at(fx, fy)
            if r is not None and (r[0] > 0 or pixels[y][x] is None or pixels[y][x][0] != "planet"):
                pixels[y][x] = "ring", "ring", ring_light(*r)

    # Where the ring's near half crosses the face, the planet steps down into its dark colour
    # on either side of the band: a line of shade above it, and below it the ring's shadow,
    # cast down the face by the light from above.
    for x in range(80):
        column = [p and p[0] for p in (pixels[y][x] for y in range(2 * rows))]
        for y in range(2 * rows):
            if column[y] != "planet":
                continue
            for ramp, step in ((RIM_ABOVE, 1), (SHADOW_BELOW, -1)):
                for d, cap in enumerate(ramp, 1):
                    near = y + step * d
                    if cy < near < 2 * rows and column[near] == "ring":  # the near half
                        form, ladder, light = pixels[y][x]
                        pixels[y][x] = form, ladder, min(light, cap)
                        break

    def solid(p):
        """A pixel's colour as a solid half: the bright colour from the dark shade up, on
        the ring only where it is fully lit, so that along the band every shade between
        its dark and its bright part lies in whole cells."""
        dark, bright = SOLID[p[1]]
        return bright if step_of(p[2]) >= (4 if p[0] == "ring" else 3) else dark

    for row in range(rows):
        for column in range(80):
            top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
            if top is None and bottom is None:
                screen.put(column, row, hb.BLANK, 7, 0)
                continue
            if top and bottom and top[:2] == bottom[:2]:
                a, b = step_of(top[2]), step_of(bottom[2])
                ladder = LADDERS[top[1]]
                if abs(a - b) >= 3:  # two steps far apart: two solid halves
                    screen.put_pair(column, row, solid(top), solid(bottom))
                else:
                    screen.put(column, row, *ladder[step_of((top[2] + bottom[2]) / 2.0)])
                continue
            t = solid(top) if top else 0
            b = solid(bottom) if bottom else 0
            if t >= 8 and b >= 8 and t != b:  # two bright colours: the planet behind darkens
                if top[0] == "ring":
                    b -= 8
                else:
                    t -= 8
            screen.put_pair(column, row, t, b)
    # A cell inside one sphere between two equal neighbours of it, unlike them, is a speck
    # in a step of the ramp: it takes the step of its neighbours.
    def sphere_at(column, row):
        pair = pixels[2 * row][column], pixels[2 * row + 1][column]
        return pair[0][0] if all(pair) and pair[0][0] == pair[1][0] != "ring" else None

    cells = [[list(cell) for cell in line] for line in screen.cells[:rows]]
    for row in range(1, rows - 1):
        for column in range(1, 79):
            form = sphere_at(column, row)
            for (c1, r1), (c2, r2) in (((column - 1, row), (column + 1, row)),
                                       ((column, row - 1), (column, row + 1))):
                if (form and sphere_at(c1, r1) == form == sphere_at(c2, r2)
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
                top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
                screen.put_pair(column, row, solid(top), solid(bottom))
    # Where a sphere's limb covers the inner half of a blank cell beside a solid one, that
    # half is drawn in the solid cell's colour, so that the sides step by half columns.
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
                for inner, cover, ch in ((column + 1, column + 0.5 <= lo <= column + 0.8, hb.RIGHT),
                                         (column - 1, column + 0.2 <= hi <= column + 0.5, hb.LEFT)):
                    if cover and 0 <= inner < 80 and screen.cells[row][inner][0] == hb.FULL:
                        screen.put(column, row, ch, screen.cells[row][inner][1], 0)
    # The gleam on the planet: a cell of yellow with a half shade of it over dark red on
    # either side, a small soft lens of light on the lit face.
    gx, gy = body.gleam()
    column, row = int(gx), int(gy // 2)
    screen.put(column, row, hb.FULL, 14, 0)
    for c in (column - 1, column + 1):
        screen.put(c, row, hb.MEDIUM, 14, 4)
    for column, row, fg in STARS:
        if screen.cells[row][column] == [hb.BLANK, 7, 0]:
            screen.put(column, row, hb.MIDDLE_DOT, fg, 0)
