"""The intro's picture: a ringed planet, a blue moon and a small red planet, lit from the
left, a little high.

The picture is drawn on the 80x32 grid of half-block pixels of the screen's first 16 rows, a
pixel 9 units wide and 8 tall, so that a circle is measured in those units. Each sphere is lit
as a ball: a pixel carries how far its surface is turned from a light high on the left and in
front, and its ladder steps from the bright colour solid through its three shades over the
dark colour, each a band along the terminator, to the dark colour solid, which reaches
the far limb. A cell inside one sphere takes the step of its two pixels' mean, or, where its
two pixels lie on the two solid colours, a half block of each. A cell that a sphere's limb
crosses takes the blank, full or half block that best matches how much of each of its
quarters the sphere covers, so that the outline is solid and steps by half cells, lit as the
sphere a little inside its limb.
The ring is one tilted ellipse band round the planet: its outer edge and its inner edge are
the same ellipse function at two sizes, the inner one shorter, a little flatter and set back
towards the far side, so that the band is widest at its front, thinner behind and tapers to
thin tips. Its far half passes behind the planet and its near half in front. It is lit by
its angle round the ellipse, taken from the place along it, so that each step runs straight
across the band: light blue at the front, stepping down through light blue's
shades over blue towards the tips, and blue at the tips and behind, except on the far half's
left run, which faces the light and rises by a shade or two; its half blocks are light blue
only where it is lit solid. Where two forms meet, or a form
meets the sky, a cell takes two solid halves, each its pixel's nearer colour, and where both
would be bright the form behind takes its dark colour. Round the ring's near half the planet
lies in its shadow, a thin band above and below it, so that its light red never meets it. A cell of a
ladder two steps or more below a neighbour of the same ladder rises to the step next to it,
so that no border within a form skips a step.
"""

import math

import halfblock as hb

UNIT_X, UNIT_Y = 9.0, 8.0  # a pixel's width and height

# A form's ladder from its lit side to its dark side, and the solid colour each step takes
# in a half block: the bright colour, its three shades over the dark colour, the dark colour.
LADDERS = {
    "red": ((hb.FULL, 12, 0), (hb.DARK, 12, 4), (hb.MEDIUM, 12, 4), (hb.LIGHT, 12, 4),
            (hb.FULL, 4, 0)),
    "blue": ((hb.FULL, 9, 0), (hb.DARK, 9, 1), (hb.MEDIUM, 9, 1), (hb.LIGHT, 9, 1),
             (hb.FULL, 1, 0)),
}
HALVES = {"red": (12, 12, 4, 4, 4), "blue": (9, 9, 1, 1, 1)}
SOLID = {0, 4}  # the steps in a solid colour, the bright and the dark
# Where the steps 1-4 begin, by how far a pixel's surface is turned from the light (0 facing
# it, 1 facing away): each shade a band, so that the solid colours carry the sphere
# and the shades step the terminator; on the small spheres it lies nearer the light.
SPHERE_STEPS = (0.29, 0.35, 0.41, 0.47)
SMALL_STEPS = (0.24, 0.3, 0.36, 0.42)
INSET = 1.5  # how far inside its limb, in pixels, a limb cell takes its light
HIGHLIGHT = (-0.6, -0.25)  # the light: the highlight's place on a sphere, in radii from its centre

# The ring's steps by how far round it a pixel lies from its front (0) to its back (1).
RING_STEPS = (0.1, 0.18, 0.26, 0.34)
# The left run of the far half faces the light: its value at the run's ends, and how far it
# falls midway, so that it rises by two steps towards its middle.
BACK_LIT = (0.4, 0.17)
# The planet's least step one, two and three pixels above the ring's near half: its shadow,
RIM = (4, 2, 1)
# and one pixel below it, where the lit lower face meets the band.
UNDER = (2,)


class Sphere:
    """A sphere at column cx, pixel row cy, its radius r columns, in the colours of `ladder`."""

    def __init__(self, cx, cy, r, ladder, steps):
        self.cx, self.cy, self.r, self.ladder, self.steps = cx, cy, r, ladder, steps
        self.hx = cx + HIGHLIGHT[0] * r
        self.hy = cy + HIGHLIGHT[1] * r * UNIT_X / UNIT_Y

    def inside(self, x, y):
        return math.hypot((x - self.cx) * UNIT_X, (y - self.cy) * UNIT_Y) < self.r * UNIT_X

    def shade(self, x, y):
        """How far pixel centre x, y is turned from the light: 0 at the highlight, where the
        surface faces the light, 0.5 where it is edge on to it, 1 facing away."""
        nx = (x - self.cx) / self.r
        ny = (y - self.cy) * UNIT_Y / (self.r * UNIT_X)
        nz = math.sqrt(max(0.0, 1.0 - nx * nx - ny * ny))
        lx, ly = HIGHLIGHT
        lz = math.sqrt(1.0 - lx * lx - ly * ly)
        return (1.0 - (nx * lx + ny * ly + nz * lz)) / 2.0


# The glyphs a limb's cell may take, by the quarters they fill: upper left, upper right,
# lower left, lower right.
GLYPHS = {(0, 0, 0, 0): hb.BLANK, (1, 1, 1, 1): hb.FULL, (1, 1, 0, 0): hb.UPPER,
          (0, 0, 1, 1): hb.LOWER, (1, 0, 1, 0): hb.LEFT, (0, 1, 0, 1): hb.RIGHT}


def cover(sphere, x, y, n=4):
    """The share of the quarter cell from column x, pixel row y (half a column wide, one
    pixel tall) that lies on the sphere."""
    return sum(sphere.inside(x + (i + 0.5) / (2 * n), y + (j + 0.5) / n)
               for i in range(n) for j in range(n)) / (n * n)


def step(value, steps):
    return sum(value >= s for s in steps)


class Ring:
    """A flat ring round column cx, pixel row cy, tilted by `tilt` degrees (its right end up):
    the pixels inside the ellipse of half axes a, b (columns) and outside the one of a_in,
    b_in."""

    def __init__(self, cx, cy, a, b, a_in, b_in, tilt, shift=0.0):
        self.cx, self.cy = cx, cy
        self.outer, self.inner = (a, b), (a_in, b_in)
        self.t = math.radians(tilt)
        self.shift = shift  # the inner ellipse's offset across the ring, towards the viewer

    def axes(self, x, y):
        """Pixel centre x, y in the ring's own axes, in columns: along it, and across it
        (positive towards the viewer, below the centre)."""
        dx, dy = x - self.cx, (y - self.cy) * UNIT_Y / UNIT_X
        c, s = math.cos(self.t), math.sin(self.t)
        return dx * c + dy * s, -dx * s + dy * c

    @staticmethod
    def ellipse(u, v, axes):
        """The ellipse function: below 1 inside the ellipse, 1 on it."""
        return math.hypot(u / axes[0], v / axes[1])

    def at(self, x, y):
        """(front, round) of the ring at pixel centre x, y, or None off it: whether the pixel
        lies on its near half, and how far round it from its front (0) to its back (1)."""
        u, v = self.axes(x, y)
        if (self.ellipse(u, v, self.outer) > 1.0
                or self.ellipse(u, v - self.shift, self.inner) < 1.0):
            return None
        # the angle round it by the place along it alone, so that the band is one step across
        off = abs(math.pi / 2.0 - math.acos(max(-1.0, min(1.0, u / self.outer[0])))) / math.pi
        return v > 0.0, off if v > 0.0 else 1.0 - off, u < 0.0


# The stars: column, row, colour.
STARS = ((1, 3, 9), (27, 0, 15), (71, 2, 9), (77, 6, 7), (60, 0, 12), (6, 11, 9), (18, 14, 7),
         (76, 13, 9), (64, 15, 9), (2, 15, 7), (31, 15, 9), (52, 15, 12), (21, 3, 9),
         (66, 4, 15))

# The ring's outer half axes, its inner ones (columns) and its tilt (degrees).
RING = (25.0, 7.0, 24.2, 4.6, -6.0, -0.4)
CENTRE = (40.0, 16.0)  # the planet's centre: a corner of the pixels, so that its sides mirror


SPHERES = (("planet", Sphere(CENTRE[0], CENTRE[1], 11.0, "red", SPHERE_STEPS)),
           ("moon", Sphere(9.5, 8.0, 5.0, "blue", SMALL_STEPS)),
           ("small", Sphere(71.5, 20.0, 4.5, "red", SMALL_STEPS)))


def ring_value(front, round_, left):
    """The ring's place on its ladder: its place round it, except on the left of its far
    half, which faces the light and rises by a step or two towards the middle of that run."""
    if front or not left:
        return round_
    return BACK_LIT[0] - BACK_LIT[1] * max(0.0, 1.0 - abs(round_ - 0.75) / 0.25)


def scene(rows=16):
    """The picture's pixels: for each, None (the sky) or (form, ladder, value, steps),
    `value` the sphere's distance from its highlight or the ring's place round it."""
    cx, cy = CENTRE
    ring = Ring(cx, cy, *RING)
    pixels = [[None] * 80 for _ in range(2 * rows)]
    for y in range(2 * rows):
        for x in range(80):
            fx, fy = x + 0.5, y + 0.5
            for form, sphere in SPHERES:
                if sphere.inside(fx, fy):
                    pixels[y][x] = form, sphere.ladder, sphere.shade(fx, fy), sphere.steps
            on = ring.at(fx, fy)
            if on is not None and (on[0] or pixels[y][x] is None or pixels[y][x][0] != "planet"):
                pixels[y][x] = "ring", "blue", ring_value(*on), RING_STEPS
    # Above the ring's near half the face steps down into the band's shadow, so that light
    # red never meets the ring.
    for x in range(80):
        for y in range(2 * rows):
            p = pixels[y][x]
            if p is None or p[0] != "planet":
                continue
            for rim, sign in ((RIM, 1), (UNDER, -1)):
                for d, least in enumerate(rim, 1):
                    near = pixels[y + sign * d][x] if 0 <= y + sign * d < 2 * rows else None
                    if near is not None and near[0] == "ring" and y + sign * d > cy:
                        p = pixels[y][x] = p[:2] + (max(p[2], SPHERE_STEPS[least - 1]),) + p[3:]
                        break
    return pixels


def level(pixel, value=None):
    """A pixel's step on its ladder, or the step of `value` on the pixel's form."""
    return step(pixel[2] if value is None else value, pixel[3])


def half(pixel):
    """A pixel's colour as a solid half block: 0 for the sky."""
    if pixel is None:
        return 0
    if pixel[0] == "ring":  # light blue only where the band is lit solid
        return 9 if level(pixel) == 0 else 1
    return HALVES[pixel[1]][level(pixel)]


def draw(screen, rows=16):
    """Draws the picture into the screen's first `rows` rows."""
    pixels = scene(rows)
    for row in range(rows):
        for column in range(80):
            top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
            if top and bottom and top[0] == bottom[0]:  # inside one form: a step of its ladder
                value = (top[2] + bottom[2]) / 2.0
                ends = {level(top), level(bottom)}
                if len(ends) == 1 or not ends <= SOLID:
                    screen.put(column, row, *LADDERS[top[1]][level(top, value)])
                    continue
            t, b = half(top), half(bottom)
            if t >= 8 and b >= 8 and t != b:  # two bright colours: the one behind darkens
                if top[0] == "ring":
                    b -= 8
                else:
                    t -= 8
            screen.put_pair(column, row, t, b)
    # A cell that a sphere's limb crosses takes, of the blank, the full block and the four
    # half blocks, the one whose halves best match how much of each quarter of the cell the
    # sphere covers, so that the outline steps by half cells both ways.
    for form, sphere in SPHERES:
        for row in range(rows):
            for column in range(80):
                pair = pixels[2 * row][column], pixels[2 * row + 1][column]
                if any(p is not None and p[0] != form for p in pair):
                    continue
                quarters = [cover(sphere, column + dx, 2 * row + dy)
                            for dy in (0.0, 1.0) for dx in (0.0, 0.5)]
                if not 0.0 < sum(quarters) < 4.0:
                    continue
                glyph = min(GLYPHS, key=lambda g: sum(abs(q - h) for q, h in zip(quarters, g)))
                if glyph == (1, 1, 1, 1) and None in pair or glyph == (0, 0, 0, 0):
                    inner = [p for p in pair if p is not None]
                    lit = (level(inner[0]) if inner else
                           step(sphere.shade(column + 0.5, 2 * row + 1.0), sphere.steps))
                    screen.put(column, row, *(LADDERS[sphere.ladder][lit] if any(glyph)
                                              else (hb.BLANK, 7, 0)))
                elif glyph != (1, 1, 1, 1):
                    # lit as the sphere a little inside its limb, as the cells within it are,
                    # or as its pixels where the ring's shadow darkens them
                    x, y = column + 0.5, 2 * row + 1.0
                    d = math.hypot(x - sphere.cx, y - sphere.cy) or 1.0
                    lit = step(sphere.shade(x + (sphere.cx - x) * INSET / d,
                                            y + (sphere.cy - y) * INSET / d), sphere.steps)
                    shadowed = [p for p in pair if p is not None
                                and level(p) > level(p, sphere.shade(x, y))]
                    if shadowed:
                        lit = max(lit, level(shadowed[0], sum(p[2] for p in shadowed)
                                             / len(shadowed)))
                    screen.put(column, row, GLYPHS[glyph], HALVES[sphere.ladder][lit], 0)
    # Where a cell of a ladder lies two steps or more below a neighbour of the same ladder,
    # it rises to the step next to it, so that every border within a form is one step.
    changed = True
    while changed:
        changed = False
        for row in range(rows):
            for column in range(80):
                here = tuple(screen.cells[row][column])
                for ladder in LADDERS.values():
                    if here not in ladder:
                        continue
                    around = [tuple(screen.cells[r][c]) for r, c in
                              ((row - 1, column), (row + 1, column), (row, column - 1),
                               (row, column + 1)) if 0 <= r < rows and 0 <= c < 80]
                    lowest = min([ladder.index(a) for a in around if a in ladder] + [7])
                    if ladder.index(here) > lowest + 1:
                        screen.put(column, row, *ladder[lowest + 1])
                        changed = True
    for column, row, fg in STARS:
        if screen.cells[row][column] == [hb.BLANK, 7, 0]:
            screen.put(column, row, hb.MIDDLE_DOT, fg, 0)
