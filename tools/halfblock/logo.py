"""The group's logo, ZAROX, drawn on the half-block grid and shaded by light from the upper
left: the edges facing the light take the top of the ramp, the far edges and the inner edges
of the counters the bottom, and an offset shadow falls down and to the right."""

from shapes import band, minus, raster, rounded_rect, shifted, union

HEIGHT = 16
TOP = 1  # pixel rows above the letters  # pixel rows of the letters


def letters():
    """The five letters at their columns, as one shape (y from 0 to HEIGHT)."""
    h = HEIGHT
    # Z: two bars and a slanted stroke, the outer corners rounded.
    z = union(rounded_rect(0, 0, 13, 4, r_tl=2.0, r_tr=1.0),
              rounded_rect(0, 12, 13, h, r_bl=1.0, r_br=2.0),
              band(7.5, 3.5, 0.0, 12.5, 5.5))
    # A: round shoulders over two legs, a bar across.
    a = minus(rounded_rect(0, 0, 13, h, r_tl=5.0, r_tr=5.0),
              rounded_rect(4, 4, 9, 7.5, r_tl=1.8, r_tr=1.8),
              rounded_rect(4, 11, 9, h + 1))
    # R: stem, round bowl, slanted leg.
    r = union(minus(rounded_rect(0, 0, 12.5, 10.5, r_tl=1.5, r_tr=4.5, r_br=3.0),
                    rounded_rect(4, 4, 8.5, 7, r_tr=1.5, r_br=1.2)),
              rounded_rect(0, 0, 4, h, r_tl=1.5),
              band(4.5, 8.5, 8.5, h, 4.5))
    # O: a round-cornered ring.
    o = minus(rounded_rect(0, 0, 13, h, 5.0, 5.0, 5.0, 5.0),
              rounded_rect(4, 4, 9, 12, 2.0, 2.0, 2.0, 2.0))
    # X: two crossing strokes.
    x = union(band(0.0, 0, 9.0, h, 5.0), band(9.0, 0, 0.0, h, 5.0))
    return union(shifted(z, 3), shifted(a, 18), shifted(r, 33), shifted(o, 48),
                 shifted(x, 63))


def light(mask):
    """For every pixel of the mask a brightness from 0 (far side) to 1 (lit side)."""
    height, width = len(mask), len(mask[0])

    def run(x, y, dx, dy):
        n = 0
        while 0 <= x < width and 0 <= y < height and mask[y][x]:
            n += 1
            x += dx
            y += dy
        return n

    out = [[None] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if not mask[y][x]:
                continue
            lit = run(x, y, -1, -1)
            far = run(x, y, 1, 1)
            out[y][x] = (far - 0.5) / (lit + far - 1.0) if lit + far > 1 else 0.5
    # Smoothed over the neighbours inside the letter, so that the ramp follows the form.
    smooth = [[None] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if out[y][x] is None:
                continue
            near = [out[j][i] for j in range(y - 1, y + 2) for i in range(x - 1, x + 2)
                    if 0 <= j < height and 0 <= i < width and out[j][i] is not None]
            smooth[y][x] = 0.3 * out[y][x] + 0.7 * sum(near) / len(near)
    return smooth


def bevel(mask):
    """For every pixel of the mask a level from 0 to 4 lit from the upper left: 4 on the edges
    that face the light (the gleam), 3 one column in, 0 on the far edges (right and below),
    1 one column in from the right, 2 for the body between."""
    height, width = len(mask), len(mask[0])

    def inside(x, y):
        return 0 <= x < width and 0 <= y < height and mask[y][x]

    out = [[None] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if not mask[y][x]:
                continue
            left, right = not inside(x - 1, y), not inside(x + 1, y)
            up, down = not inside(x, y - 1), not inside(x, y + 1)
            # Corners that face away from the light on one side are dark; side edges come
            # before the top and bottom, since on a slanted stroke's far side every step
            # also faces up.
            if up and right or left and down:
                out[y][x] = 0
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
            else:
                out[y][x] = 2
    return out


def draw(screen, top_row, ramp, solids, shadow, scale=(1.0, 1.0), columns=range(80),
         bridge=None):
    """Draws the logo with its top at pixel row 2 * top_row + TOP (cell row top_row, from 0).

    ramp: five full cells (ch, fg, bg), one for each level of `bevel`, from dark to light;
    solids: the colours of the five levels in a cell whose two pixels differ;
    shadow: the colour of the shadow, one column right and one pixel row down;
    bridge: for two bright colours of a letter in one cell under a top edge, the dark colour
    that the lower one takes instead."""
    base = letters()
    sx, sy = scale
    mask = raster(shifted_down(lambda x, y: base(x / sx, y / sy), 2 * top_row + TOP))
    level = bevel(mask)
    height, width = len(mask), len(mask[0])
    shade = [[False] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if not mask[y][x] and y >= 1 and x >= 1 and mask[y - 1][x - 1]:
                shade[y][x] = True
    rows = range(top_row, top_row + int(HEIGHT * sy + 2) // 2 + 1)
    for row in rows:
        for column in columns:
            top, bottom = 2 * row, 2 * row + 1
            a, b = level[top][column], level[bottom][column]
            if a is not None and b is not None and (a == b or solids[a] == solids[b]):
                ch, fg, bg = ramp[max(a, b)]
                screen.put(column, row, ch, fg, bg)
                continue

            def colour(y):
                if mask[y][column]:
                    return solids[level[y][column]]
                return shadow if shade[y][column] else 0

            a, b = colour(top), colour(bottom)
            if a >= 8 and b >= 8 and a != b:
                if mask[top][column] and mask[bottom][column]:
                    if top > 0 and not mask[top - 1][column]:
                        b = bridge[b]  # under a top edge's gleam, a groove
                    else:  # a step of a slanted edge: the whole cell takes the brighter
                        ch, fg, bg = ramp[max(level[top][column], level[bottom][column])]
                        screen.put(column, row, ch, fg, bg)
                        continue
                else:  # a shadow pixel gives way to the letter
                    a, b = (0, b) if shade[top][column] else (a, 0)
            screen.put_pair(column, row, a, b)


def shifted_down(shape, dy):
    return shifted(shape, 0, dy)
