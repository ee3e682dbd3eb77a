"""Pictures of shaded forms on the half-block grid.

Each pixel holds either a solid colour or a place on a ramp (a brightness from 0 to 1). A
cell whose two pixels lie on the same ramp becomes one full cell of that ramp (a shade
character mixing two of its colours); any other cell becomes two solid half cells, each
pixel taking its ramp's solid colour for its brightness."""

import halfblock as hb


class Ramp:
    def __init__(self, cells, solids, soft_below=0.0):
        """cells: full cells (ch, fg, bg) from dark to light; solids: colours from dark to
        light that a pixel of the ramp takes in a cell it shares. A cell that holds one pixel
        of the ramp darker than soft_below and one of black becomes, when the ramp's pixel is
        the upper one, a full cell of the ramp a step darker, and else stays black: the dark
        limb of a form fades instead of ending in bright half cells."""
        self.cells, self.solids, self.soft_below = cells, solids, soft_below

    def cell(self, t):
        return self.cells[max(0, min(len(self.cells) - 1, int(t * len(self.cells))))]

    def solid(self, t):
        return self.solids[max(0, min(len(self.solids) - 1, int(t * len(self.solids))))]


class Picture:
    def __init__(self):
        self.pixels = [[None] * hb.COLUMNS for _ in range(2 * hb.ROWS)]

    def set(self, x, y, value):
        """value: a colour (0-15) or (ramp, brightness)."""
        if 0 <= x < hb.COLUMNS and 0 <= y < 2 * hb.ROWS:
            self.pixels[y][x] = value

    def fill(self, mask, value):
        """value: a colour, a (ramp, brightness) or a function (x, y) -> either."""
        for y, line in enumerate(mask):
            for x, inside in enumerate(line):
                if inside:
                    self.set(x, y, value(x, y) if callable(value) else value)

    def draw(self, screen, rows):
        for row in rows:
            for column in range(hb.COLUMNS):
                top, bottom = self.pixels[2 * row][column], self.pixels[2 * row + 1][column]
                if top is None and bottom is None:
                    continue
                if isinstance(top, tuple) and isinstance(bottom, tuple) and top[0] is bottom[0]:
                    ch, fg, bg = top[0].cell((top[1] + bottom[1]) / 2)
                    screen.put(column, row, ch, fg, bg)
                    continue
                one = top if isinstance(top, tuple) else bottom
                other = bottom if one is top else top
                if (isinstance(one, tuple) and other in (None, 0)
                        and one[1] < one[0].soft_below):
                    if one is top:  # the lower limb: a shade a step darker
                        ch, fg, bg = one[0].cell(one[1] - 1.0 / len(one[0].cells))
                        screen.put(column, row, ch, fg, bg)
                    continue  # on an upper edge the dark pixel is left out
                old = screen.pixel_pair(column, row) or (0, 0)
                a = old[0] if top is None else solid(top)
                b = old[1] if bottom is None else solid(bottom)
                if (a >= 8 and b >= 8 and a != b and isinstance(top, tuple)
                        and isinstance(bottom, tuple) and top[0] is bottom[0]):
                    ch, fg, bg = top[0].cell(max(top[1], bottom[1]))
                    screen.put(column, row, ch, fg, bg)
                    continue
                if a >= 8 and b >= 8 and a != b:
                    # Two bright colours share no cell: the darker form steps back.
                    if isinstance(top, tuple) and isinstance(bottom, tuple):
                        if top[1] < bottom[1]:
                            a = top[0].solids[0]
                        else:
                            b = bottom[0].solids[0]
                    elif isinstance(bottom, tuple) and not isinstance(top, tuple):
                        b -= 8
                    else:
                        a -= 8
                screen.put_pair(column, row, a, b)


def solid(value):
    return value[0].solid(value[1]) if isinstance(value, tuple) else value
