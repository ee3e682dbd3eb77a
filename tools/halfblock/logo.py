"""The group's logo, ZAROX, drawn on the half-block grid and shaded by light from the upper
left: the edges facing the light take the top of the ramp, the far edges and the inner edges
of the counters the bottom, and an offset shadow falls down and to the right."""

from halfblock import BLANK, DARK, FULL, LIGHT, MEDIUM, UPPER
from shapes import band, minus, raster, rounded_rect, shifted, union

HEIGHT = 16  # pixel rows of the full-size letters
TOP = 1  # pixel rows above the letters


def letters(w=12.6, h=HEIGHT, sv=4.0, sh=4.0, pitch=15.6, left=1.6, xs=None, leg=None,
            gap=None):
    """The five letters as one shape (y from 0 to h): each w columns wide, vertical strokes
    sv columns and horizontal ones sh pixel rows thick, a letter every pitch columns from
    column left; xs: the width of the X's strokes along a row; leg: where the R's leg leaves
    the bowl and where it meets the baseline (its left edge, columns from the letter's
    left), for a condensed cut whose leg would else stand nearly upright."""
    k = w / 13.0  # corner radii follow the width
    mid = h / 2
    dw = sv * 1.35  # slanted strokes, measured along a row
    # Z: two bars and a slanted stroke, the outer corners rounded.
    z = union(rounded_rect(0, 0, w, sh, r_tl=2.0 * k, r_tr=1.0 * k),
              rounded_rect(0, h - sh, w, h, r_bl=1.0 * k, r_br=2.0 * k),
              band(w - dw, sh - 0.5, 0.0, h - sh + 0.5, dw))
    # A: round shoulders over two legs, a bar across.
    bar = sh * 0.8
    a = minus(rounded_rect(0, 0, w, h, r_tl=5.0 * k, r_tr=5.0 * k),
              rounded_rect(sv, sh, w - sv, mid - 0.5, r_tl=1.8 * k, r_tr=1.8 * k),
              rounded_rect(sv, mid - 0.5 + bar, w - sv, h + 1))
    # R: stem, round bowl, slanted leg.
    bowl = mid + 2.5 * h / HEIGHT
    leg_top, leg_bottom = leg or (sv + 0.5, w - dw + 0.5)
    r = union(minus(rounded_rect(0, 0, w - 0.5, bowl, r_tl=1.5 * k, r_tr=4.5 * k,
                                 r_br=3.0 * k),
                    rounded_rect(sv, sh, w - sv - 0.5, bowl - sh + 0.5, r_tr=1.5 * k,
                                 r_br=1.2 * k)),
              rounded_rect(0, 0, sv, h, r_tl=1.5 * k),
              band(leg_top, bowl - 2.0, leg_bottom, h, dw * 0.85))
    # O: a round-cornered ring.
    o = minus(rounded_rect(0, 0, w, h, 5.0 * k, 5.0 * k, 5.0 * k, 5.0 * k),
              rounded_rect(sv, sh, w - sv, h - sh, 2.0 * k, 2.0 * k, 2.0 * k, 2.0 * k))
    front, back = x_strokes(w, h, sv, xs, gap)
    x = union(front, back)
    return union(*(shifted(g, left + i * pitch) for i, g in enumerate((z, a, r, o, x))))


def x_strokes(w, h, sv, xs, gap=None):
    """The X's two strokes: the one falling to the right in front, the other one cut off
    where it meets it on both sides, so that it passes behind; gap: the width (along a row)
    of the black seam left open between them on either side of the one in front."""
    xs = xs or min(sv + 1.0, w * 0.37)
    g = gap or 0.0
    front = band(0.0, 0, w - xs, h, xs)
    back = minus(band(w - xs, 0, 0.0, h, xs),
                 band(-g, -1.0, w - xs - g, h + 1.0, xs + 2 * g))
    return front, back


def crossing(w=12.6, h=HEIGHT, sv=4.0, pitch=15.6, left=1.6, xs=None, gap=None, **_):
    """The X's two strokes, front and back, placed as in `letters`."""
    return [shifted(s, left + 4 * pitch) for s in x_strokes(w, h, sv, xs, gap)]


def run(mask, x, y, dx, dy):
    """How many pixels of the mask lie from (x, y) onwards in the direction (dx, dy)."""
    height, width = len(mask), len(mask[0])
    n = 0
    while 0 <= x < width and 0 <= y < height and mask[y][x]:
        n, x, y = n + 1, x + dx, y + dy
    return n


def bevel(mask):
    """For every pixel of the mask a level from 0 to 4 lit from the upper left: 4 on the edges
    that face the light (the gleam), 3 one column in, 0 on the far edges (right and below)
    and on every edge of a counter, 1 one column in from the right, 2 for the body between."""
    height, width = len(mask), len(mask[0])
    hollow = counters(mask)

    def inside(x, y):
        return 0 <= x < width and 0 <= y < height and mask[y][x]

    def rims(x, y):
        return any(0 <= x + i < width and 0 <= y + j < height and hollow[y + j][x + i]
                   for i, j in ((1, 0), (-1, 0), (0, 1), (0, -1)))

    out = [[None] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if not mask[y][x]:
                continue
            left, right = not inside(x - 1, y), not inside(x + 1, y)
            up, down = not inside(x, y - 1), not inside(x, y + 1)
            if rims(x, y):
                out[y][x] = 0  # the inner edge of a counter lies in shadow
                continue
            # Corners that face away from the light on one side are dark; side edges come
            # before the top and bottom, since on a slanted stroke's far side every step
            # also faces up.
            if up and right:
                out[y][x] = 0
            elif left and down:
                out[y][x] = 3  # a lower left edge still faces the light
            elif left:
                out[y][x] = 4
            elif right:
                out[y][x] = 0
            elif up:
                out[y][x] = 4
            elif down:
                out[y][x] = 0
            elif not inside(x - 2, y):
                out[y][x] = 3
            elif not inside(x + 2, y):
                out[y][x] = 1
            elif not inside(x + 3, y) and inside(x - 3, y):
                out[y][x] = 1.5  # a wide face steps down to the far edge through a shade
            else:
                out[y][x] = 2
    return out


def counters(mask):
    """The pixels that no path from the picture's edge reaches without crossing the mask:
    the enclosed insides of the letters."""
    height, width = len(mask), len(mask[0])
    seen = [[False] * width for _ in range(height)]
    todo = [(x, y) for x in range(width) for y in (0, height - 1)]
    todo += [(x, y) for y in range(height) for x in (0, width - 1)]
    while todo:
        x, y = todo.pop()
        if 0 <= x < width and 0 <= y < height and not seen[y][x] and not mask[y][x]:
            seen[y][x] = True
            todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    return [[not mask[y][x] and not seen[y][x] for x in range(width)] for y in range(height)]


def pixels(shape, dy):
    """The logo of `letters(**shape)` rastered dy pixel rows down; where a seam parts the X's
    strokes, without the lone pixels (the tips of a stroke cut by it) that touch the rest at
    one side only."""
    mask = raster(shifted_down(letters(**shape), dy))
    if not shape.get("gap"):
        return mask

    def near(x, y):
        return sum(0 <= x + i < len(mask[0]) and 0 <= y + j < len(mask) and mask[y + j][x + i]
                   for i, j in ((1, 0), (-1, 0), (0, 1), (0, -1)))

    return [[v and near(x, y) > 1 for x, v in enumerate(row)] for y, row in enumerate(mask)]


def shifted_down(shape, dy):
    return shifted(shape, 0, dy)


def tones(mask, level, front, boxes, face, shadow, drop=1):
    """For every pixel a step of a ladder of cells from dark (0) to light, or None off the
    logo. face(level) gives a letter pixel's step from its bevel level; shadow: the steps of
    the shadow, one for each column it reaches to the right. The X's strokes are lit along
    each row as narrow strokes of their own (`x_tones`)."""
    height, width = len(mask), len(mask[0])
    x0, _, w, _ = boxes[4]
    in_x = [[mask[y][x] and x0 - 1 <= x < x0 + w + 1 for x in range(width)]
            for y in range(height)]
    x_step = x_tones(in_x, front, face)
    hollow = counters(mask)
    out = [[None] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if mask[y][x]:
                out[y][x] = x_step[y][x] if in_x[y][x] else face(level[y][x])
            elif not hollow[y][x] and y >= drop:
                for i, s in enumerate(shadow, 1):
                    if x >= i and mask[y - drop][x - i]:
                        out[y][x] = s
                        break
    # Where a narrow stroke leaves no room for that shade, the far edge beside the solid
    # face takes it, so that the face never meets the far edge head on.
    for y in range(height):
        for x in range(width - 1, 0, -1):
            if mask[y][x] and not in_x[y][x] and out[y][x] == face(1) and mask[y][x - 1] \
                    and out[y][x - 1] == face(2):
                out[y][x] = face(1.5)
    return out


def x_tones(in_x, front, face):
    """The steps of the X's pixels, lit run by run along each row. The stroke in front: the
    gleam on its left edge and along its top, a shade of it one pixel in, the face, its far
    edge and foot at the far edge's level. The stroke behind lies a step lower (the face on
    its lit left edges, the far edge's level for its body; its top on the cap line takes the
    gleam (level 5) like every letter's top) and darkest (level -1) where it meets
    the seam, in the shadow of the stroke in front: an outline that puts it behind."""
    height, width = len(in_x), len(in_x[0])

    def on(x, y):
        return 0 <= x < width and 0 <= y < height and in_x[y][x]

    def shadowed(x, y):  # beside the stroke in front, on the seam
        return any(0 <= j < width and front[y][j] for j in (x - 2, x - 1, x + 1, x + 2))

    cap = next(y for y in range(height) if any(in_x[y]))
    out = [[None] * width for _ in range(height)]
    for y in range(height):
        x = 0
        while x < width:
            if not in_x[y][x]:
                x += 1
                continue
            end = x
            while end + 1 < width and in_x[y][end + 1]:
                end += 1
            ahead = any(front[y][i] for i in range(x, end + 1))
            for i in range(x, end + 1):
                p, q = i - x, end - i
                top, foot = not on(i, y - 1), not on(i, y + 1)
                if ahead:
                    level = 4 if p == 0 or top and q else 3 if p == 1 and not foot \
                        else 0 if foot else 1 if q == 0 else 1.5 if q == 1 and p > 2 else 2
                else:
                    seam = shadowed(i, y)
                    lit = p == 1 and not shadowed(x, y) or on(i, y - 1) and not on(i, y - 2)
                    level = -1 if seam else 0 if foot else 5 if y == cap and q \
                        else 4 if p == 0 \
                        else 3 if lit and q else 1 if q == 0 else 2
                out[y][i] = face(level, not ahead)
            x = end + 1
    return out


def shaded(one, other):
    """Whether two ladder cells, one of them a shade, are drawn in the same two colours (or
    one is a full block of one of the other's)."""
    def colours(cell):
        return {cell[1]} if cell[0] == FULL else {cell[1], cell[2]}

    return FULL in (one[0], other[0]) and one[0] != other[0] and (
        colours(one) <= colours(other) or colours(other) <= colours(one)) or (
        FULL not in (one[0], other[0]) and colours(one) == colours(other))


def draw_lit(screen, top_row, ladder, face, shape=None, shadow=(1,)):
    """Draws the logo with its top at pixel row 2 * top_row + TOP (cell row top_row, from 0),
    shape the arguments of `letters`, every pixel a step of `ladder`: full cells (ch, fg, bg,
    solid) from dark to light, solid the colour the step shows as a half of a cell. A cell
    whose two pixels take one step, or two steps of one solid colour, is the brighter step's
    cell, and so is one of two steps in the colours of one shade when both lie on a letter,
    both in the shadow, or a cell beside it is a shade: no solid half breaks a
    shaded area. Any other cell is a pair of half blocks (of two bright colours: the
    brighter step's cell). The lit edges meet the black round the letters without a rim, and
    the shadow steps down to black through a light shade, so that two black columns part
    each letter from the next."""
    shape = shape or {}
    dy = 2 * top_row + TOP
    mask = pixels(shape, dy)
    level = bevel(mask)
    front, _ = (raster(shifted_down(s, dy)) for s in crossing(**shape))
    w = shape.get("w", 12.6)
    h = shape.get("h", HEIGHT)
    pitch, left = shape.get("pitch", 15.6), shape.get("left", 1.6)
    boxes = [(left + i * pitch, dy, w, h) for i in range(5)]
    step = tones(mask, level, front, boxes, face, shadow)
    if shape.get("gap"):  # the seam lies in the shadow of the stroke in front, where it
        # parts that stroke from the one behind (past the ends of the one behind it stays black)
        _, whole = (raster(shifted_down(s, dy)) for s in crossing(**dict(shape, gap=None)))

        def near(x, y, test):
            return any(test(x + i, y) for i in (-2, -1, 1, 2))

        def behind(x, y):
            return y >= 0 and mask[y][x] and not front[y][x]

        for y, row in enumerate(whole):
            for x, v in enumerate(row):
                if v and not mask[y][x] and near(x, y, lambda i, j: front[j][i]) and (
                        near(x, y, behind) or near(x, y - 1, behind)):
                    step[y][x] = 0
    rows = range(top_row, top_row + int(h + TOP + 2) // 2)
    edges = []  # cells of a letter's edge over its shadow in the colours of one shade
    for row in rows:
        for column in range(80):
            a, b = step[2 * row][column], step[2 * row + 1][column]
            if a is None and b is None:
                screen.put(column, row, BLANK, 7, 0)
                continue
            sa = 0 if a is None else ladder[a][3]
            sb = 0 if b is None else ladder[b][3]
            one = a is not None and b is not None and (a == b or sa == sb)
            if a is not None and sa == ladder[-1][3] and b == 0 \
                    and not mask[2 * row + 1][column] and column >= boxes[4][0]:
                # The lit edge of the X's front stroke over the seam: the gleam takes the
                # whole cell, a clean step of the edge rather than a bright speck over it.
                one, a = True, len(ladder) - 1
            if a is not None and b is not None and not one and shaded(ladder[a], ladder[b]):
                if mask[2 * row][column] == mask[2 * row + 1][column]:
                    one = True
                else:
                    edges.append((column, row, ladder[max(a, b)]))
            if one or sa >= 8 and sb >= 8 and sa != sb:
                ch, fg, bg, _ = ladder[max(a, b)]
                screen.put(column, row, ch, fg, bg)
            else:
                screen.put_pair(column, row, sa, sb)
    for column, row, (ch, fg, bg, _) in edges:
        if any(0 <= c < 80 and screen.cells[row][c][0] in (LIGHT, MEDIUM, DARK)
               for c in (column - 1, column + 1)):
            screen.put(column, row, ch, fg, bg)
    # A run of upper halves of the darkest step that ends a light shade's row on black is a
    # nub below the step of a slanted far edge: the light shade ends that edge on its own.
    darkest = ladder[0][1]
    for row in rows:
        cells = screen.cells[row]
        for column in range(1, 80):
            if cells[column - 1][0] != LIGHT or tuple(cells[column]) != (UPPER, darkest, 0):
                continue
            end = column
            while end < 80 and tuple(cells[end]) == (UPPER, darkest, 0):
                end += 1
            if end == 80 or cells[end][0] == BLANK and cells[end][2] == 0:
                for c in range(column, end):
                    screen.put(c, row, BLANK, 7, 0)
