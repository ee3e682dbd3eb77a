"""Shapes on the 80x50 half-block grid: x in columns, y in pixel rows (half cells).

A pixel is 9 units wide and 8 high on the VGA screen, so round things are drawn in those
units: `Shape.phys` scales y by 8/9 before testing."""

import math

ASPECT = 8.0 / 9.0  # height of a pixel over its width


def rounded_rect(x0, y0, x1, y1, r_tl=0.0, r_tr=0.0, r_br=0.0, r_bl=0.0):
    """Inside test for a rectangle with rounded corners; radii in columns."""

    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        for r, cx, cy, sx, sy in ((r_tl, x0 + r_tl, y0 + r_tl / ASPECT, -1, -1),
                                  (r_tr, x1 - r_tr, y0 + r_tr / ASPECT, 1, -1),
                                  (r_br, x1 - r_br, y1 - r_br / ASPECT, 1, 1),
                                  (r_bl, x0 + r_bl, y1 - r_bl / ASPECT, -1, 1)):
            if r <= 0:
                continue
            if (x - cx) * sx > 0 and (y - cy) * sy > 0:
                if math.hypot(x - cx, (y - cy) * ASPECT) > r:
                    return False
        return True

    return inside


def band(xa0, ya, xb0, yb, width):
    """A slanted band: at row ya it spans xa0..xa0+width, at row yb xb0..xb0+width."""

    def inside(x, y):
        if not (ya <= y <= yb):
            return False
        t = (y - ya) / (yb - ya)
        left = xa0 + (xb0 - xa0) * t
        return left <= x <= left + width

    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, *holes):
    return lambda x, y: shape(x, y) and not any(h(x, y) for h in holes)


def shifted(shape, dx, dy=0.0):
    return lambda x, y: shape(x - dx, y - dy)


def raster(shape, width=80, height=50, samples=4):
    """The pixels whose area the shape covers by half or more."""
    out = [[False] * width for _ in range(height)]
    step = 1.0 / samples
    for y in range(height):
        for x in range(width):
            hits = 0
            for j in range(samples):
                for i in range(samples):
                    if shape(x + (i + 0.5) * step, y + (j + 0.5) * step):
                        hits += 1
            out[y][x] = hits * 2 >= samples * samples
    return out
