"""The application-done page's artwork: a green ZAROX and a tall blue "1".

Both are drawn on the 80x50 pixel grid. Each pixel of a form holds a tone of its ramp; a
cell whose two pixels hold one tone, or two tones a step or two apart, becomes one cell of
the lighter (a full block or a shade of its lighter colour over its darker one), any other
cell two solid halves, so that every outline steps in half blocks.

The letters stand on whole cells and are lit from the upper left: each upright or slanted
stroke ramps across from a solid light green band on its left through one step of each shade
of light green over green to green at its far edge; a bar or a round top is light along its
upper cell and a shade below it. A counter's rim is dark green where the stroke turns away
from the light; where it faces the light the stroke's ramp starts from its lit band. A gleam
of white runs as a half row along the lit start of each letter's top edge, a third of that
edge long, the X's on its front stroke. The Z's slanted stroke runs corner to corner. The
A's top is round alike on both sides over a tall counter and a low crossbar; the R's bowl is
shorter, closed at its waist and round on its right, and its leg kicks out from the waist in
a stair. The X is two strokes of one width on one straight line each, from the letters' top
line to their baseline: the one falling to the right passes in front, and the other darkens
to green in the columns beside it. Every letter casts a dark grey shadow a column to the
right and a cell down, kept out of the counters and from between the X's arms; where the
shadow meets a light pixel in one cell, the pixel's cell fills it.

The "1" is a stem with a flag at its top, on a neck and a wider plinth; the flag's upper
slope steps down in half blocks to a light point, its underside back up to the stem in a
dark rim of half rows, its face stepping down through the shades towards it. Each part is
lit like the letters: a light blue edge, a white line of highlight, then the shades of light
blue over blue across to a blue far side and a dark rim; the neck and the plinth light at
their left ends and stepping down through the shades to a dark rim, each shade starting in
the same column on both, their upper faces a step lighter than their fronts. A flat dark
band across flag and stem carries the words, lit along its upper rim, the flag's sloping
edge left light. The figure casts the letters' shadow, which ends a cell above the screen's
foot and two columns short of its right edge; the flag's underside casts none."""

import math

import halfblock as hb
import logo
from shapes import raster, rounded_rect

L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL


class Ramp:
    """The tones of one colour from dark to light: the cell a pixel of that tone fills, and
    the solid colour it takes in a cell it shares with another tone, form or black."""

    def __init__(self, steps):
        self.steps = steps

    def at(self, i):
        return self.steps[max(0, min(len(self.steps) - 1, i))]


GREEN = Ramp([((D, 2, 0), 2), ((F, 2, 0), 2), ((L, 10, 2), 2), ((M, 10, 2), 2),
              ((D, 10, 2), 10), ((F, 10, 0), 10), ((F, 15, 0), 15), ((F, 14, 0), 14),
              ((D, 14, 2), 14)])
BLUE = Ramp([((D, 1, 0), 1), ((F, 1, 0), 1), ((L, 9, 1), 1), ((M, 9, 1), 9),
             ((D, 9, 1), 9), ((F, 9, 0), 9), ((F, 15, 0), 15)])
SHADOW = 8
WHITE = 6  # the gleam's tone of the green ramp

# The letters: ZARO from the group's font, condensed to fit the left part of the page, and
# an X of two strokes drawn here. They stand on whole cells, pixel rows TOP to TOP + h - 1.
SHAPE = dict(w=8.2, h=26.0, sv=3.0, sh=4.0, pitch=10.5, left=1.5, xs=2.5, leg=(1.2, 5.0))
TOP = 4
X_LEFT, X_STROKE = 43, 4
Z_RIGHT = 9.7  # the Z's right edge; its slanted stroke runs corner to corner
# The A and the R (pixel columns of each): the A's top rounded alike on both sides over a
# tall counter and a low crossbar; the R's bowl shorter, closed at its waist and round on the
# right, with its leg kicking out from the waist in a stair of whole cells.
# Their right strokes are a column narrower than the left, so that the counters open wider.
A_SPAN, R_SPAN = (12.0, 20.2), (22.5, 30.2)


def x_letter():
    """Two strokes of X_STROKE columns that step a column every three pixel rows, so that
    their edges run in an even stair of half blocks, both from the letters' top line to their
    baseline: the one falling to the right, and the one rising to the right on one straight
    line behind it."""
    rows = int(SHAPE["h"])
    reach = (rows - 1) // 3

    def in_front(x, y):
        left = X_LEFT + y // 3
        return 0 <= y < rows and left <= x < left + X_STROKE

    def in_back(x, y):
        left = X_LEFT + reach - y // 3
        return 0 <= y < rows and left <= x < left + X_STROKE

    def pixel(test):
        return lambda x, y: test(math.floor(x), math.floor(y))

    return pixel(in_front), pixel(in_back)


def z_letter():
    """Two bars and a slanted stroke from the top bar's right end to the bottom bar's left
    end, in an even stair of half blocks."""
    left, right, h, sh = SHAPE["left"], Z_RIGHT, SHAPE["h"], SHAPE["sh"]
    top = rounded_rect(left - 0.5, 0.0, right, sh, r_tl=1.2, r_tr=0.6)
    bottom = rounded_rect(left - 0.5, h - sh, right, h, r_bl=0.6, r_br=1.2)
    first, last = int(sh) - 1, int(h - sh) + 1

    def stroke(x, y):
        # Three columns that step a column every three pixel rows, as the X's strokes do.
        x, y = math.floor(x), math.floor(y)
        start = int(right) - 2 - (y - first) // 3
        return first <= y < last and start <= x < start + 3

    return lambda x, y: top(x, y) or bottom(x, y) or stroke(x, y)


def a_letter():
    left, right = A_SPAN
    sv, h = SHAPE["sv"], SHAPE["h"]
    outer = rounded_rect(left, 0.0, right, h, r_tl=3.5, r_tr=3.5)

    def inside(x, y):
        hole = left + sv <= x < right - sv + 1.0 and (4.0 <= y < 16.0 or y >= 20.0)
        return outer(x, y) and not hole

    return inside


def r_letter():
    left, right = R_SPAN
    sv, h = SHAPE["sv"], SHAPE["h"]
    bowl = rounded_rect(left, 0.0, right, 14.0, r_tl=1.2, r_tr=4.0, r_br=4.0)
    stem = rounded_rect(left, 0.0, left + sv, h, r_tl=1.2)

    def leg(x, y):
        # Three columns that step a column every four pixel rows, from under the bowl's
        # middle out to the right.
        x, y = math.floor(x), math.floor(y)
        start = int(left) + 4 + (y - 14) // 4
        return 14 <= y < h and start <= x < start + 3

    def inside(x, y):
        hole = left + sv <= x < right - sv + 1.0 and 4.0 <= y < 10.0
        return stem(x, y) or bowl(x, y) and not hole or leg(x, y)

    return inside


def logo_shapes():
    zaro = logo.letters(**SHAPE)
    z, a, r = z_letter(), a_letter(), r_letter()
    front, back = x_letter()

    def down(s):
        return lambda x, y: s(x, y - TOP)

    def letter(x, y):
        if x < SHAPE["left"] + SHAPE["pitch"] - 1:
            return z(x, y)
        if x < A_SPAN[1] + 1:
            return a(x, y)
        if x < R_SPAN[1] + 2:
            return r(x, y)
        return x < X_LEFT - 0.6 and zaro(x, y)

    return down(letter), down(front), down(back)


def runs(mask, x, y):
    return (logo.run(mask, x, y, -1, 0), logo.run(mask, x, y, 1, 0),
            logo.run(mask, x, y, 0, -1), logo.run(mask, x, y, 0, 1))


def top_edge(part, x, y):
    """The length of the run of pixels with nothing above them that x, y lies in."""
    def open_above(i):
        return 0 <= i < 80 and part[y][i] and (y == 0 or not part[y - 1][i])

    run = 0
    for step in (-1, 1):
        i = x if step < 0 else x + 1
        while open_above(i):
            run, i = run + 1, i + step
    return run


def stroke_tone(part, x, y):
    """A pixel's tone on its stroke, ramped across the stroke: a solid lit band on the side
    towards the light, then one step of each shade of light green over green, and green at the
    far edge. An upright or slanted stroke ramps from left to right; a bar or a round top
    ramps downwards, its lit upper cell over a shade, and turns a shade down at its far end;
    every upper edge is lit but for the single steps of a stair."""
    left, right, up, down = runs(part, x, y)
    width = left + right - 1
    if up == 1 and top_edge(part, x, y) > 2:  # an upper edge faces the light, not a stair step
        return 5 if right > 1 else 4
    if width > 5:  # a bar or a letter's round top
        lit = up <= 2 or left <= 1
        if right <= 1:
            return 4 if lit else 3
        return 5 if lit else 4
    return ACROSS_STROKE[min(width, 5)][left - 1]


# The tones across an upright or slanted stroke of each width, lit side first.
ACROSS_STROKE = {1: [5], 2: [5, 3], 3: [5, 4, 2], 4: [5, 5, 4, 2], 5: [5, 5, 4, 3, 2]}


def letter_corners(mask):
    """Each letter's top left pixel and the width of its top edge: the first run of its
    topmost row."""
    spans = [(int(SHAPE["left"] + i * SHAPE["pitch"]), int(SHAPE["left"] + i * SHAPE["pitch"]
                                                           + SHAPE["w"])) for i in range(4)]
    spans.append((X_LEFT, X_LEFT + X_STROKE))
    corners = []
    for x0, x1 in spans:
        y, x = min((y, x) for y in range(50) for x in range(x0, x1) if mask[y][x])
        corners.append((y, x, logo.run(mask, x, y, 1, 0)))
    return corners


def logo_pixels(pixels):
    letters, front, back = (raster(s) for s in logo_shapes())
    mask = [[letters[y][x] or front[y][x] or back[y][x] for x in range(80)] for y in range(50)]
    hollow = logo.counters(mask)

    def near(grid, x, y, steps):
        return any(0 <= y + j < 50 and 0 <= x + i < 80 and grid[y + j][x + i]
                   for i, j in steps)

    for part in (letters, back, front):
        for y in range(50):
            for x in range(80):
                if not part[y][x] or part is back and front[y][x]:
                    continue
                tone = stroke_tone(part, x, y)
                if part is back and near(front, x, y, ((1, 0), (-1, 0))):
                    tone = 1  # the stroke behind darkens where it passes under the front one
                if part is letters:
                    # A counter's rim is dark where the stroke turns away from the light
                    # (its right and lower sides); where it faces the light the stroke's
                    # own ramp starts from its lit band.
                    if near(hollow, x, y, ((1, 0), (0, 1))):
                        tone = 1
                pixels[y][x] = (GREEN, max(1, tone))
    # The gleam: a half row of white along the lit start of each letter's top edge, as long
    # as a third of that edge, the rest of the edge its own light green.
    for cy, cx, width in letter_corners(mask):
        for x in range(cx, cx + width):
            pixels[cy - 1][x] = (GREEN, WHITE if x - cx < max(1, width // 3) else 5)
    for x in range(X_LEFT, 56):
        if back[TOP][x] and not front[TOP][x]:
            pixels[TOP - 1][x] = (GREEN, 5)  # the top edge of the X's other arm
    # The drop shadow: a column to the right and a cell down, never between the X's arms.
    def inside_x(x, y):
        xs = [c for c in range(X_LEFT, 56) if front[y][c] or back[y][c]]
        return bool(xs) and xs[0] < x < xs[-1]

    for y in range(2, 50):
        for x in range(1, 56):
            if pixels[y][x] is None and not hollow[y][x] and (
                    mask[y - 2][x - 1] or mask[y - 1][x - 1]) and not inside_x(x, y):
                pixels[y][x] = SHADOW


# The "1" (columns and pixel rows): the stem, its neck and plinth, and the band with the
# words.
STEM = (65, 73)
NECK = (62, 75, 36)
PLINTH = (58, 76, 40, 45)
BAND = (6, 8)
HIGHLIGHT = 66
GLEAM_END = 29  # the last pixel row of the stem's white highlight
FLAG_TIP = (58, 9)  # the flag's point: column and pixel row
# The tone of a column across stem, neck and plinth, from the lit side to the dark rim.
# The flag's tones down from its upper slope, a step every cell.
FLAG_RAMP = (5, 5, 4, 3, 2)
# The neck's and the plinth's tones: each up to the column before its limit.
BASE_RAMP = ((64, 5), (68, 4), (70, 3), (72, 2), (75, 1), (80, 0))
ACROSS = {65: 5, 66: 6, 67: 5, 68: 5, 69: 4, 70: 3, 71: 2, 72: 1, 73: 0}


def across(x, right):
    if x >= right:
        return 0
    if x > STEM[1]:
        return 1
    return ACROSS.get(x, 5)


def base_tone(x, upper):
    """A tone across the neck or the plinth: the front light at its left end, stepping down
    through the shades to a dark rim on the right, each shade starting in the same column on
    both; the upper face a step lighter."""
    front = next(tone for limit, tone in BASE_RAMP if x < limit)
    if upper:
        return min(5, front + 1)
    return front


def flag_rows(x):
    """The pixel rows of the flag's column x: its upper slope steps a column every half row
    from the stem's top down to the point, its underside two columns every half row back up
    to the stem."""
    return STEM[0] - x, FLAG_TIP[1] + (x - FLAG_TIP[0]) // 2


def one_shapes():
    def flag(x, y):
        x, y = math.floor(x), math.floor(y)
        if not FLAG_TIP[0] <= x < STEM[0]:
            return False
        top, bottom = flag_rows(x)
        return top <= y <= bottom

    stem = rounded_rect(STEM[0], 0.0, STEM[1] + 1, NECK[2], r_tr=1.6)
    neck = rounded_rect(NECK[0], NECK[2], NECK[1] + 1, PLINTH[2], r_tl=0.6, r_tr=0.6)
    plinth = rounded_rect(PLINTH[0], PLINTH[2], PLINTH[1] + 1, PLINTH[3] + 1, r_tl=0.6,
                          r_tr=0.6)
    return flag, stem, neck, plinth


def one_pixels(pixels):
    flag, stem, neck, plinth = (raster(s) for s in one_shapes())
    for y in range(50):
        for x in range(54, 80):
            if stem[y][x] and y < NECK[2]:
                tone = across(x, STEM[1])
                if y < 2:
                    tone = tone if tone >= 5 else tone + 1  # the top face
                elif tone == 6 and not BAND[1] + 2 <= y <= GLEAM_END:
                    tone = 5
            elif flag[y][x]:
                # Light along its upper slope, down through the shades towards its
                # underside, which ends in a dark rim of half rows.
                top, bottom = flag_rows(x)
                tone = FLAG_RAMP[min(len(FLAG_RAMP) - 1, max(0, y - top) // 2)]
                if x > FLAG_TIP[0] + 1 and y > BAND[1] and y == bottom:
                    tone = 1
            elif neck[y][x] and y < PLINTH[2] or plinth[y][x]:
                # The upper face a step lighter than the front, which lies a step below the
                # stem's.
                part = NECK if y < PLINTH[2] else PLINTH
                tone = base_tone(x, y < part[2] + 2)
            else:
                continue
            if BAND[0] <= y < BAND[1] and x >= 59:
                tone = 1  # the flat band with the words
            elif y == BAND[0] - 1 and x >= 59:
                tone = 5  # its upper rim
            elif y == BAND[1] and x > STEM[0]:
                tone = 0 if x > STEM[1] - 1 else 1  # the row under it lies in its shadow
            pixels[y][x] = (BLUE, tone)
    # The drop shadow, as the letters have it; the flag's underside casts none, so that no
    # stair of specks hangs under it.
    figure = [[isinstance(pixels[y][x], tuple) and pixels[y][x][0] is BLUE for x in range(80)]
              for y in range(50)]
    for y in range(2, 50):
        for x in range(56, 80):
            if x <= STEM[0] and y < NECK[2]:
                continue
            if not figure[y][x] and (figure[y - 1][x - 1] or figure[y - 2][x - 1]):
                pixels[y][x] = SHADOW


def solid(value):
    return value[0].at(value[1])[1] if isinstance(value, tuple) else value


def draw_pixels(screen, pixels, rows, columns):
    for row in rows:
        for column in columns:
            top, bottom = pixels[2 * row][column], pixels[2 * row + 1][column]
            if top is None and bottom is None:
                continue
            if (isinstance(top, tuple) and isinstance(bottom, tuple) and top[0] is bottom[0]
                    and abs(top[1] - bottom[1]) <= 2 and max(top[1], bottom[1]) < WHITE):
                # Two near tones of one form: the cell of the lighter.
                ch, fg, bg = top[0].at(max(top[1], bottom[1]))[0]
                screen.put(column, row, ch, fg, bg)
                continue
            if (isinstance(top, tuple) and isinstance(bottom, tuple) and top[0] is bottom[0]
                    and top[0] is GREEN and max(top[1], bottom[1]) >= WHITE):
                # A pixel of the gleam fills its cell: the gleam's colour never shares one.
                gleam = [t for t in (top[1], bottom[1]) if t >= WHITE]
                screen.put(column, row, *GREEN.at(min(gleam))[0])
                continue
            if SHADOW in (top, bottom) and any(isinstance(p, tuple) for p in (top, bottom)):
                # A pixel of a form over or under the shadow fills its cell, so that a round
                # corner or a stair step ends in a whole cell instead of a dark speck.
                ch, fg, bg = next(p[0].at(p[1])[0] for p in (top, bottom)
                                  if isinstance(p, tuple))
                screen.put(column, row, ch, fg, bg)
                continue
            a, b = solid(top) if top is not None else 0, solid(bottom) if bottom is not None else 0
            if a >= 8 and b >= 8 and a != b:
                # Of two bright colours the darker step gives way.
                if a > b:
                    b -= 8
                else:
                    a -= 8
            screen.put_pair(column, row, a, b)


def taper_gleam(screen):
    """Under its last white cell the stem's highlight fades into the face over the rows down
    into the face above the neck: white over blue, the densest shade first."""
    for i, ch in enumerate((D, M)):
        screen.put(HIGHLIGHT, GLEAM_END // 2 + 1 + i, ch, 15, 1)


def draw(screen):
    pixels = [[None] * 80 for _ in range(50)]
    logo_pixels(pixels)
    one_pixels(pixels)
    draw_pixels(screen, pixels, range(25), range(80))
    taper_gleam(screen)
