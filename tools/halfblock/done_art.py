"""The application-done page's artwork: a green ZAROX and a tall blue "1".

Both are drawn on the 80x50 pixel grid. Each pixel of a form holds a tone of its ramp; a
cell whose two pixels hold one tone, or two tones a step or two apart, becomes one cell of
the lighter (a full block or a shade of its lighter colour over its darker one), any other
cell two solid halves.

The letters are lit from above and the left: each face steps down across its stroke from
the lit side to the far side and a step lower again towards the foot, a step lighter along
the left edges and two on level upper edges, darker on the far edges and green on the inner
edges of the counters; a glint at some letters' top left corner (white, tapering through
yellow, longer on some letters than on others), and a dark grey drop shadow. The Z's
slanted stroke runs from corner to corner, the R's leg stands apart from its stem. The X's
two strokes cross: the front one a step lighter, the one behind a step darker and dark
green where it meets the front one. The "1" is a cylinder on a wider drum in the same
light: a lit face with a white line of highlight a third of the way across, then the shades
down to blue and a dark rim, column for column alike in the stem and the drum's front, the
drum's upper face a step or two lighter, the highlight broken by the band and fading out
through shades over light grey above the drum, which carries a short one of its own; its
flag is a pointed wedge lit along its upper slope and dark underneath, casting no shadow,
parted from the stem by a dark line, and a flat band across flag and stem carries the words,
lit along its upper rim and casting a line of shadow under it. The figure casts the letters'
dark grey shadow."""

import halfblock as hb
import logo
from shapes import band, minus, polygon, raster, rounded_rect

L, M, D, F = hb.LIGHT, hb.MEDIUM, hb.DARK, hb.FULL


class Ramp:
    """The tones of one colour from dark to light: the cell a pixel of that tone fills, and
    the solid colour it takes in a cell it shares with another tone, form or black."""

    def __init__(self, steps):
        self.steps = steps

    def at(self, i):
        return self.steps[max(0, min(len(self.steps) - 1, i))]


GREEN = Ramp([((D, 2, 0), 2), ((F, 2, 0), 2), ((L, 10, 2), 2), ((M, 10, 2), 10),
              ((D, 10, 2), 10), ((F, 10, 0), 10), ((F, 15, 0), 15), ((F, 14, 0), 14)])
BLUE = Ramp([((D, 1, 0), 1), ((F, 1, 0), 1), ((L, 9, 1), 1), ((M, 9, 1), 9),
             ((D, 9, 1), 9), ((F, 9, 0), 9), ((F, 15, 0), 15)])
SHADOW = 8

# The letters: ZARO from the group's font, condensed to fit the left part of the page, and
# an X of two broad strokes drawn here.
SHAPE = dict(w=8.2, h=25.0, sv=3.0, sh=4.0, pitch=10.5, left=1.5, xs=2.5, leg=(1.2, 5.0))
TOP = 5  # pixel rows of the letters' top
X_LEFT, X_RIGHT, X_STROKE = 42.6, 54.6, 4.2
Z_RIGHT = 9.7  # the Z's right edge; its slanted stroke runs corner to corner
# The R's leg stands apart from its stem: the columns cut out between them, from a pixel row
# down (the first column a little higher than the second).
R_COUNTER = ((25, 22), (26, 24))
# The glint at each letter's top left corner: how many pixels of white and then of yellow
# run along its top, and how many down its left edge (Z, A, R, O, X).
GLINTS = ((2, 2, 3), (0, 1, 0), (1, 1, 2), (0, 1, 1), (1, 2, 2))


def x_letter():
    """Two strokes; the one falling to the right passes in front, the other behind it, cut
    back on both sides of the front one so that a groove parts them."""
    h, xs = SHAPE["h"], X_STROKE
    front = band(X_LEFT, 0, X_RIGHT - xs, h, xs)
    back = band(X_RIGHT - xs, 0, X_LEFT, h, xs)
    groove = band(X_LEFT - 0.5, -1, X_RIGHT - xs - 0.5, h + 1, xs + 1.0)
    return front, minus(back, groove)


def z_letter():
    """Two bars and a slanted stroke from the top bar's right end to the bottom bar's left
    end, thinner than the bars are long so that it slants across the whole letter."""
    left, right, h, sh = SHAPE["left"], Z_RIGHT, SHAPE["h"], SHAPE["sh"]
    top = rounded_rect(left - 0.5, 0.0, right, sh, r_tl=1.2, r_tr=0.6)
    bottom = rounded_rect(left - 0.5, h - sh, right, h, r_bl=0.6, r_br=1.2)
    stroke = band(right - 3.6, sh - 1.0, left - 1.2, h - sh + 1.0, 3.6)
    return lambda x, y: top(x, y) or bottom(x, y) or stroke(x, y) and left - 0.5 <= x <= right


def logo_shapes():
    zaro = logo.letters(**SHAPE)
    z = z_letter()
    front, back = x_letter()

    def down(s):
        return lambda x, y: s(x, y - TOP)

    def letter(x, y):
        if x < SHAPE["left"] + SHAPE["pitch"] - 1:
            return z(x, y)
        if any(int(x) == c and y + TOP >= r for c, r in R_COUNTER):
            return False
        return x < X_LEFT - 0.6 and zaro(x, y)

    return (down(letter), down(front), down(back))


def runs(mask, x, y):
    return (logo.run(mask, x, y, -1, 0), logo.run(mask, x, y, 1, 0),
            logo.run(mask, x, y, 0, -1), logo.run(mask, x, y, 0, 1))


def face_tone(left, right, y):
    """The tone of a letter's face: the light falls from the upper left, so the face steps
    down from its lit side to its far side across each stroke, and a step lower again over
    the lower part of the letter."""
    width = left + right - 1
    across = (left - 1) / (width - 1) if width > 1 else 0.0
    if width > 6:
        across *= 0.35  # a bar: lit along most of its length
    down = (y - TOP) / SHAPE["h"]
    return 5 - min(4, int(2.2 * across + 2.0 * down))


def logo_pixels(pixels):
    letters, front, back = (raster(s) for s in logo_shapes())
    mask = [[letters[y][x] or front[y][x] or back[y][x] for x in range(80)] for y in range(50)]
    hollow = logo.counters(mask)

    def near_hollow(x, y):
        return any(hollow[y + j][x + i] for i, j in ((1, 0), (-1, 0), (0, 1), (0, -1))
                   if 0 <= y + j < 50 and 0 <= x + i < 80)

    for part in (letters, back, front):
        for y in range(50):
            for x in range(80):
                if not part[y][x]:
                    continue
                left, right, up, down = runs(part, x, y)
                tone = face_tone(left, right, y)
                if part is back:
                    tone -= 1  # the stroke behind lies a step deeper
                elif part is front:
                    tone = min(5, tone + 1)  # the stroke in front stands nearer the light
                if near_hollow(x, y) and not hollow[y - 1][x]:
                    tone = min(tone, 1)  # the inner edge of a counter lies in shadow
                elif up == 1 and not part[y - 1][x - 1] and not part[y - 1][x + 1]:
                    tone = min(5, tone + 2)  # an upper edge catches the light
                elif left == 1 and right > 1:
                    tone = min(5, tone + 1)  # the left edge faces the light
                elif right == 1 or down == 1:
                    tone -= 1  # the far edges turn away
                pixels[y][x] = (GREEN, max(1, tone))
    # The glint: where the top edge and the left edge of a letter meet the light catches
    # white, tapering through yellow, longer on some letters than on others.
    for i, (white, yellow, side) in enumerate(GLINTS):
        x0 = int(SHAPE["left"] + i * SHAPE["pitch"])
        x1 = int(X_LEFT + 4) if i == 4 else int(x0 + SHAPE["w"])
        y, x = min((y, x) for y in range(50) for x in range(x0, x1)
                   if mask[y][x] and not hollow[y][x])
        glint = [(x + k, y, 6 if k < white else 7) for k in range(white + yellow)]
        last = x
        for k in range(side):
            yy = y + 1 + k
            edge = min(c for c in range(x0, x1) if mask[yy][c])
            if abs(edge - last) > 2:
                break  # the left edge turns: so does the glint
            glint.append((edge, yy, 6 if k < white - 1 else 7))
            last = edge
        for xx, yy, tone in glint:
            if mask[yy][xx]:
                pixels[yy][xx] = (GREEN, tone)
    # The drop shadow: a pixel down and one column to the right, kept out of the counters;
    # the X's front stroke casts it into the groove on the stroke behind as well.
    for y in range(2, 50):
        for x in range(1, 80):
            if x >= 55 or pixels[y][x] is not None:
                continue
            groove = (abs(y - TOP - SHAPE["h"] / 2) < 8
                      and any(back[y][x + i] for i in (1, 2, 3))
                      and any(front[y][x - i] for i in (1, 2, 3)))
            if groove or x > X_LEFT and back[y][x - 1] and any(front[y][x + i] for i in (1, 2)):
                pixels[y][x] = (GREEN, 1)  # the stroke behind, in the dark, up to the front one
            elif not hollow[y][x] and (mask[y - 1][x - 1] or mask[y - 2][x - 1]):
                pixels[y][x] = SHADOW
    # A pixel of the X's groove left between the front stroke and the stroke behind lies in
    # the dark green of the stroke behind, never in the drop shadow.
    for y in range(TOP, TOP + int(SHAPE["h"])):
        for x in range(int(X_LEFT), int(X_RIGHT)):
            if (pixels[y][x] is None or pixels[y][x] == SHADOW) and front[y][x - 1] and any(
                    back[y][x + i] for i in (1, 2)):
                pixels[y][x] = (GREEN, 1)
            elif (pixels[y][x] is None or pixels[y][x] == SHADOW) and front[y][x + 1] and any(
                    back[y][x - i] for i in (1, 2)):
                pixels[y][x] = (GREEN, 1)


# The "1": stem, flag and foot (columns and pixel rows).
STEM = (64.0, 76.5)
FOOT = (56.5, 79.0)
BAND = (6, 8)  # pixel rows of the flat band that carries "pack" and "one"
GLEAM_END = 30  # the last pixel row of the stem's highlight
# The stem's tone column by column from its lit side: the lit face with a white line of
# highlight a third of the way across, then the shades down into blue and the dark rim at
# the far edge.
STEM_TONES = {64: 5, 65: 5, 66: 5, 67: 6, 68: 5, 69: 5, 70: 4, 71: 3, 72: 2, 73: 1, 74: 1,
              75: 1, 76: 0}


def one_shapes():
    flag = polygon([(64.5, 2.0), (64.5, 17.0), (57.0, 8.0)])
    stem = rounded_rect(STEM[0], 0.0, STEM[1], 44, r_tl=0.8, r_tr=1.6)
    foot = rounded_rect(FOOT[0], 40, FOOT[1], 50.0, r_tl=1.0, r_tr=1.0)
    return flag, stem, foot


def foot_tone(x):
    """The foot's front as the stem has it, so that each step and the highlight run on
    down; to the left of the stem the drum faces the light, and its two ends turn away."""
    if x <= STEM[0]:
        return 4 if x == int(FOOT[0]) else 5
    if x >= FOOT[1] - 1:
        return 0
    return max(1, STEM_TONES.get(x, 1))


def one_pixels(pixels):
    flag_s, stem_s, foot_s = one_shapes()
    flag, stem, foot = raster(flag_s), raster(stem_s), raster(foot_s)
    for y in range(50):
        for x in range(54, 80):
            if flag[y][x] and not stem[y][x]:
                # Lit along its upper slope, darker the further under it, darkest on the
                # underside; the band crosses it flat.
                depth = logo.run(flag, x, y, 0, -1)
                if y < BAND[0]:
                    tone = 5 if depth <= 1 else 3
                elif y >= BAND[1]:
                    tone = 1 if y in (BAND[1], BAND[1] + 1) or not flag[y + 2][x] else 2
                else:
                    tone = 1
                if y == BAND[0] - 1:
                    tone = 5  # the band's upper rim
                pixels[y][x] = (BLUE, tone)
            elif stem[y][x] and y < 40:
                tone = STEM_TONES.get(x, 0)
                if y < 2:
                    tone = tone if tone >= 5 else tone + 1  # the top face
                elif BAND[0] <= y < BAND[1]:
                    tone = 1  # the flat band with the words
                elif y == BAND[0] - 1:
                    tone = min(5, tone + 1) if tone < 6 else 6  # the band's upper rim
                elif y == BAND[1]:
                    tone = 1  # and the pixel row under it lies in its shadow
                elif x == 64 and y < 18:
                    tone = 1  # in the crook of the flag
                elif tone == 6 and not (BAND[1] + 2 <= y <= GLEAM_END or y < BAND[0] - 1):
                    tone = 5  # the highlight fades out under the band and above the drum
                pixels[y][x] = (BLUE, tone)
            elif foot[y][x]:
                tone = foot_tone(x)
                if y < 42:
                    tone = 6 if tone == 6 else min(5, tone + 2)  # the upper face, to the light
                elif tone == 6 and y > 45:
                    tone = 5  # the highlight on the drum's front is short
                pixels[y][x] = (BLUE, tone)
    # The drop shadow, as the letters have it: a column to the right and a pixel down.
    figure = [[isinstance(pixels[y][x], tuple) and pixels[y][x][0] is BLUE for x in range(80)]
              for y in range(50)]
    # The flag's underside runs down to the right, so its shadow would be a stair of specks
    # under it: it casts none, and its dark rim ends the form there.
    for y in range(1, 50):
        for x in range(55, 80):
            if x <= STEM[0] and y < BAND[1] + 12:
                continue
            if not figure[y][x] and (figure[y - 1][x - 1] or y > 1 and figure[y - 2][x - 1]):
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
                    and abs(top[1] - bottom[1]) <= 2):
                # Two near tones of one form: the cell of the lighter, so that a lit edge
                # crossing a cell stays one step above the face instead of jumping to solid.
                ch, fg, bg = top[0].at(max(top[1], bottom[1]))[0]
                screen.put(column, row, ch, fg, bg)
                continue
            if (top is None) != (bottom is None):
                y, value = (2 * row, bottom) if top is None else (2 * row + 1, top)
                beside = [pixels[y][c] for c in (column - 1, column + 1) if 0 <= c < 80]
                if (isinstance(value, tuple) and value[0] is GREEN and value[1] >= 3
                        and column > Z_RIGHT + 1 and any(isinstance(p, tuple) for p in beside)):
                    # A step of a slanting edge: the shade a step darker over the whole
                    # cell, which eases the stair (the Z's long slant keeps its half blocks).
                    ch, fg, bg = GREEN.at(value[1] - 1)[0]
                    screen.put(column, row, ch, fg, bg)
                    continue
            a, b = solid(top) if top is not None else 0, solid(bottom) if bottom is not None else 0
            if a >= 8 and b >= 8 and a != b:
                # Of two bright colours the shadow or the darker step gives way.
                if b == SHADOW:
                    a -= 8  # a light pixel over the shadow takes its darker colour
                elif a == SHADOW:
                    b -= 8
                elif a > b:
                    b -= 8
                else:
                    a -= 8
            screen.put_pair(column, row, a, b)


def taper_gleam(screen):
    """Under its last white cell the stem's highlight fades into the face over the rows down
    to the drum: light blue over light grey, from the palest shade to the densest."""
    column = next(x for x, tone in STEM_TONES.items() if tone == 6)
    for i, ch in enumerate((L, M, D)):
        screen.put(column, GLEAM_END // 2 + 1 + i, ch, 9, 7)


def draw(screen):
    pixels = [[None] * 80 for _ in range(50)]
    logo_pixels(pixels)
    one_pixels(pixels)
    draw_pixels(screen, pixels, range(25), range(80))
    taper_gleam(screen)
