"""The intro's picture: a ringed planet, a blue moon and a small red planet, lit from the
upper left.

The picture is drawn on the 80x32 grid of half-block pixels of the screen's first 16 rows, a
pixel 9 units wide and 8 tall, so that a circle is measured in those units. Each sphere is lit
round a highlight high on its left: the pixels carry their distance from it, and the steps of
the form's ladder are rings round it, from the bright colour solid at the core through its
three shades over the dark colour, the dark colour solid and its three shades over black to
the limb on the far side; a cell inside one sphere takes the step of its two pixels' mean, so
that the terminator curves round the disc. The ring is one tilted ellipse band round the
planet: its outer edge and its inner edge are the same ellipse function with two sizes, the
inner one a little shorter and markedly flatter, so that the band is widest at its front and
back and tapers to thin tips. Its far half passes behind the planet and its near half in
front. It is lit by its angle round the ellipse: light blue at the front, stepping down
through light blue's shades over blue towards the tips, and blue at the tips and behind.
Where two forms meet, or a form meets the sky, a cell takes two solid halves, each its
pixel's nearer colour, and where both would be bright the form behind takes its dark colour;
at a limb in a faint shade over black the cell takes the next fainter shade or the sky.
Where a sphere's side is steep its limb steps by half columns. Just above the ring's near
half the planet steps down into the band's shadow, so that its light red never meets it. A
cell of a ladder two steps or more below a neighbour of the same ladder rises to the step
next to it, so that no border within a form skips a step. The small spheres' ladders end in
their dark colour.
"""

import math

import halfblock as hb

UNIT_X, UNIT_Y = 9.0, 8.0  # a pixel's width and height

# A sphere's ladder from its highlight to its far limb, and the solid colour each step takes
# in a half block.
LADDERS = {
    "red": ((hb.FULL, 12, 0), (hb.DARK, 12, 4), (hb.MEDIUM, 12, 4), (hb.LIGHT, 12, 4),
            (hb.FULL, 4, 0), (hb.DARK, 4, 0), (hb.MEDIUM, 4, 0), (hb.LIGHT, 4, 0)),
    "blue": ((hb.FULL, 9, 0), (hb.DARK, 9, 1), (hb.MEDIUM, 9, 1), (hb.LIGHT, 9, 1),
             (hb.FULL, 1, 0), (hb.DARK, 1, 0), (hb.MEDIUM, 1, 0), (hb.LIGHT, 1, 0)),
}
HALVES = {"red": (12, 12, 4, 4, 4, 4, 4, 4), "blue": (9, 9, 1, 1, 1, 1, 1, 1)}
# Where the steps 1-7 begin, as a share of the distance from the highlight to the far limb:
# on the planet every step; on the small spheres, too small for that many, the dark colour
# reaches the limb.
SPHERE_STEPS = (0.38, 0.47, 0.56, 0.65, 0.77, 0.86, 0.94)
SMALL_STEPS = (0.42, 0.56, 0.7, 0.84, 9.0, 9.0, 9.0)
HIGHLIGHT = (-0.45, -0.32)  # the highlight's place on a sphere, in radii from its centre

# The ring's steps by how far round it a pixel lies from its front (0) to its back (1).
RING_STEPS = (0.1, 0.2, 0.3, 0.4)
# The least steps of the planet one and two pixels above the ring's near half.
RIM = (4, 3)
RING_LIGHT = 0.16  # up to where round it the ring's solid halves are light blue


class Sphere:
    """A sphere at column cx, pixel row cy, its radius r columns, in the colours of `ladder`."""

    def __init__(self, cx, cy, r, ladder, steps):
        self.cx, self.cy, self.r, self.ladder, self.steps = cx, cy, r, ladder, steps
        self.hx = cx + HIGHLIGHT[0] * r
        self.hy = cy + HIGHLIGHT[1] * r * UNIT_X / UNIT_Y
        self.far = r * (1.0 + math.hypot(*HIGHLIGHT))  # the highlight to the far limb, columns

    def inside(self, x, y):
        return math.hypot((x - self.cx) * UNIT_X, (y - self.cy) * UNIT_Y) < self.r * UNIT_X

    def half_width(self, y):
        """Half the width, in columns, of the disc's chord through pixel row centre y."""
        h = (self.r * UNIT_X) ** 2 - ((y - self.cy) * UNIT_Y) ** 2
        return math.sqrt(h) / UNIT_X if h > 0.0 else 0.0

    def shade(self, x, y):
        """How far pixel centre x, y lies from the highlight: 0 there, 1 at the far limb."""
        return math.hypot((x - self.hx) * UNIT_X, (y - self.hy) * UNIT_Y) / (self.far * UNIT_X)


def step(value, steps):
    return sum(value >= s for s in steps)


class Ring:
    """A flat ring round column cx, pixel row cy, tilted by `tilt` degrees (its right end up):
    the pixels inside the ellipse of half axes a, b (columns) and outside the one of a_in,
    b_in."""

    def __init__(self, cx, cy, a, b, a_in, b_in, tilt):
        self.cx, self.cy = cx, cy
        self.outer, self.inner = (a, b), (a_in, b_in)
        self.t = math.radians(tilt)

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
        if self.ellipse(u, v, self.outer) > 1.0 or self.ellipse(u, v, self.inner) < 1.0:
            return None
        angle = math.atan2(v / self.outer[1], u / self.outer[0])  # pi/2 the front
        off = abs(math.pi / 2.0 - angle)
        return v > 0.0, min(off, 2.0 * math.pi - off) / math.pi


# The stars: column, row, colour.
STARS = ((3, 1, 9), (27, 0, 15), (71, 2, 9), (77, 6, 7), (60, 0, 12), (6, 11, 9), (18, 14, 7),
         (76, 13, 9), (64, 15, 9), (2, 15, 7), (31, 15, 9), (52, 15, 12), (21, 3, 9),
         (66, 4, 15))

# The ring's outer half axes, its inner ones (columns) and its tilt (degrees).
RING = (25.0, 6.4, 23.8, 2.9, -6.0)
CENTRE = (40.0, 16.0)  # the planet's centre: a corner of the pixels, so that its sides mirror


SPHERES = (("planet", Sphere(CENTRE[0], CENTRE[1], 11.0, "red", SPHERE_STEPS)),
           ("moon", Sphere(9.5, 8.0, 5.5, "blue", SMALL_STEPS)),
           ("small", Sphere(71.5, 20.0, 4.5, "red", SMALL_STEPS)))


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
                pixels[y][x] = "ring", "blue", on[1], RING_STEPS
    # Above the ring's near half the face steps down into the band's shadow, so that light
    # red never meets the ring.
    for x in range(80):
        for y in range(2 * rows):
            p = pixels[y][x]
            if p is None or p[0] != "planet":
                continue
            for d, least in enumerate(RIM, 1):
                below = pixels[y + d][x] if y + d < 2 * rows else None
                if below is not None and below[0] == "ring" and y + d > cy:
                    pixels[y][x] = p[:2] + (max(p[2], SPHERE_STEPS[least - 1]),) + p[3:]
                    break
    return pixels


def level(pixel, value=None):
    """A pixel's step on its ladder, or the step of `value` on the pixel's form."""
    return step(pixel[2] if value is None else value, pixel[3])


def half(pixel):
    """A pixel's colour as a solid half block: 0 for the sky."""
    if pixel is None:
        return 0
    if pixel[0] == "ring":
        return 9 if pixel[2] < RING_LIGHT else 1
    return HALVES[pixel[1]][level(pixel)]


def draw(screen, rows=16):
    """Draws the picture into the screen's first `rows` rows."""
    pixels = scene(rows)
    spheres = [sphere for _, sphere in SPHERES]
    for row in range(rows):
        for column in range(80):
            top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
            if top and bottom and top[0] == bottom[0]:  # inside one form: a step of its ladder
                value = (top[2] + bottom[2]) / 2.0
                screen.put(column, row, *LADDERS[top[1]][level(top, value)])
                continue
            inner = top or bottom
            if (inner and (top is None or bottom is None) and inner[0] != "ring"
                    and level(inner) >= 6):
                # the far limb in a shade over black: the cell takes the next fainter shade
                # where the limb covers most of it, and the sky elsewhere
                sky = 2 * row + (0.5 if top is None else 1.5)
                near = min(spheres, key=lambda s: math.hypot(s.cx - column, s.cy - sky))
                if near.inside(column + 0.5, sky + (0.5 if top is None else -0.5) * 0.6):
                    screen.put(column, row, *LADDERS[inner[1]][min(7, level(inner) + 1)])
                else:
                    screen.put(column, row, hb.BLANK, 7, 0)
                continue
            t, b = half(top), half(bottom)
            if t >= 8 and b >= 8 and t != b:  # two bright colours: the one behind darkens
                if top[0] == "ring":
                    b -= 8
                else:
                    t -= 8
            screen.put_pair(column, row, t, b)
    # Where a sphere's side is steep, its limb is drawn by half columns: in each row whose
    # two pixels reach about as far, a cell at the limb is whole where the sphere covers
    # three quarters of its width, a half column where it covers one quarter to three, in
    # the solid colour of its step (or, in a faint shade over black, the cell in the next
    # fainter one), and the sky elsewhere.
    for form, sphere in SPHERES:
        for row in range(rows):
            widths = [sphere.half_width(2 * row + dy) for dy in (0.5, 1.5)]
            if min(widths) <= 0.0 or abs(widths[0] - widths[1]) >= 0.5:
                continue
            w = sum(widths) / 2.0
            for side in (-1, 1):
                limb = sphere.cx + side * w
                for column in range(int(limb) - 1, int(limb) + 2):
                    pair = pixels[2 * row][column], pixels[2 * row + 1][column]
                    if any(p is not None and p[0] != form for p in pair):
                        continue
                    edge = column + 1 - limb if side < 0 else limb - column
                    share = min(1.0, max(0.0, edge))  # of the cell's width on the sphere
                    value = sphere.shade(column + 0.5, 2 * row + 1.0)
                    lit = step(value, sphere.steps)
                    if share >= 0.75:
                        screen.put(column, row, *LADDERS[sphere.ladder][lit])
                    elif share >= 0.25 and lit >= 6:  # a faint shade: the next fainter one
                        screen.put(column, row, *LADDERS[sphere.ladder][min(7, lit + 1)])
                    elif share >= 0.25:
                        screen.put(column, row, hb.LEFT if side > 0 else hb.RIGHT,
                                   HALVES[sphere.ladder][lit], 0)
                    else:
                        screen.put(column, row, hb.BLANK, 7, 0)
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
