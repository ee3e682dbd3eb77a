#!/usr/bin/env python3
"""Half-block drawing for the 80x25 screens.

A screen is read into 25 rows of 80 cells (character, foreground, background), drawn on at
two resolutions and written back as an ANSI file with its SAUCE record:

- cells: any character of the screens' set, set cell by cell;
- pixels: an 80x50 grid of nearly square "pixels", two to a cell (the upper and lower half).
  `Screen.put_pair` turns two pixels' colours into one cell of upper half, lower half, full
  block or blank.

The files it writes use only ESC[0m, ESC[1m, ESC[3Xm, ESC[4Xm, ESC[nC and CR LF, and leave out
the CR LF after a row that fills all 80 columns (it wraps by itself).

    halfblock.py check FILE.ans...   reads each file and writes it again unchanged in memory;
                                     fails when the round trip changes a cell
"""

import sys

COLUMNS, ROWS = 80, 25
FULL, LOWER, UPPER, LEFT, RIGHT = 0xDB, 0xDC, 0xDF, 0xDD, 0xDE
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
BLANK = 0x20
MIDDLE_DOT, SMALL_SQUARE = 0xFA, 0xFE
SHADE = {1: LIGHT, 2: MEDIUM, 3: DARK}  # quarters of foreground over background
# ANSI colour order (30-37) for PC colour numbers 0-7.
_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
_PC = {a: p for p, a in enumerate(_ANSI)}


class Sauce:
    """The fields of a SAUCE record that the screens fill in."""

    def __init__(self, title="", author="", group="", date="19980101"):
        self.title, self.author, self.group, self.date = title, author, group, date

    def record(self, file_size=0):
        """The 128-byte record; `file_size` is the size of the art before its end-of-file mark."""
        def field(text, size):
            data = text.encode("cp437")
            if len(data) > size:
                raise ValueError(f"SAUCE field {text!r} is longer than {size} bytes")
            return data.ljust(size, b" ")

        if len(self.date) != 8 or not self.date.isdigit():
            raise ValueError(f"SAUCE date {self.date!r} is not CCYYMMDD")
        out = b"SAUCE00" + field(self.title, 35) + field(self.author, 20)
        out += field(self.group, 20) + self.date.encode()
        out += file_size.to_bytes(4, "little")
        out += bytes([1, 1])  # character data, ANSi
        out += (COLUMNS).to_bytes(2, "little") + (ROWS).to_bytes(2, "little")
        out += bytes(4)  # tinfo3, tinfo4
        out += bytes([0, 0])  # no comments, no flags (iCE colours off)
        out += bytes(22)  # no font name: the DOS screen's own font
        assert len(out) == 128
        return out

    @staticmethod
    def parse(record):
        def text(start, size):
            return record[start : start + size].decode("cp437").rstrip(" \0")

        return Sauce(text(7, 35), text(42, 20), text(62, 20), record[82:90].decode())


class Screen:
    def __init__(self):
        # cells[row][column] = [ch, fg, bg], both counted from 0.
        self.cells = [[[BLANK, 7, 0] for _ in range(COLUMNS)] for _ in range(ROWS)]
        self.sauce = Sauce()

    # ---- reading and writing ----------------------------------------------------------------
    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return Screen.read_bytes(f.read(), path)

    @staticmethod
    def read_bytes(data, path="<data>"):
        screen = Screen()
        if len(data) >= 128 and data[-128:-121] == b"SAUCE00":
            screen.sauce = Sauce.parse(data[-128:])
            data = data[: -128 - 1] if data[-129] == 0x1A else data[:-128]
        fg, bg, bright = 7, 0, False
        row = column = 0
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                j = i + 2
                while not 0x40 <= data[j] <= 0x7E:
                    j += 1
                params = [int(p) if p else 0 for p in data[i + 2 : j].decode().split(";")]
                final = chr(data[j])
                if final == "m":
                    for p in params:
                        if p == 0:
                            fg, bg, bright = 7, 0, False
                        elif p == 1:
                            bright = True
                        elif 30 <= p <= 37:
                            fg = _PC[p - 30]
                        elif 40 <= p <= 47:
                            bg = _PC[p - 40]
                        else:
                            raise ValueError(f"{path}: colour code {p} not supported")
                elif final == "C":
                    column += max(params[0], 1)
                else:
                    raise ValueError(f"{path}: sequence {final} not supported")
                i = j + 1
                continue
            if b == 0x0D:
                column = 0
            elif b == 0x0A:
                row += 1
            elif b == 0x1A:
                break
            else:
                screen.cells[row][column] = [b, (fg & 7) + (8 if bright else 0), bg]
                column += 1
                if column == COLUMNS:
                    column, row = 0, row + 1
            i += 1
        return screen

    def encode(self):
        out = bytearray()
        state = None  # (fg, bg) last selected
        for r, row in enumerate(self.cells):
            last = COLUMNS
            while last > 0 and row[last - 1] == [BLANK, 7, 0]:
                last -= 1
            c = 0
            while c < last:
                ch, fg, bg = row[c]
                if [ch, fg, bg] == [BLANK, 7, 0]:
                    run = c
                    while run < last and row[run] == [BLANK, 7, 0]:
                        run += 1
                    if run - c >= 3:
                        out += b"\x1b[%dC" % (run - c)
                        c = run
                        continue
                want = (fg, bg)
                if want != state:
                    codes = ["0"]
                    if fg >= 8:
                        codes.append("1")
                    if fg & 7 != 7:
                        codes.append(str(30 + _ANSI[fg & 7]))
                    if bg != 0:
                        codes.append(str(40 + _ANSI[bg]))
                    out += b"\x1b[" + ";".join(codes).encode() + b"m"
                    state = want
                out.append(ch)
                c += 1
            if r < ROWS - 1 and last < COLUMNS:
                out += b"\r\n"
        out += b"\x1b[0m"
        return bytes(out)

    def write(self, path):
        with open(path, "wb") as f:
            data = self.encode()
            f.write(data + b"\x1a" + self.sauce.record(len(data)))

    # ---- drawing -------------------------------------------------------------------------------
    def put(self, column, row, ch, fg, bg=0):
        """Sets the cell at column, row (from 0)."""
        if not (0 <= fg <= 15 and 0 <= bg <= 7):
            raise ValueError(f"colour {fg} on {bg} at {column},{row}")
        self.cells[row][column] = [ch, fg, bg]

    def text(self, column, row, text, fg, bg=0):
        for i, ch in enumerate(text.encode("cp437")):
            self.put(column + i, row, ch, fg, bg)

    def pixel_pair(self, column, row):
        """The colours of the upper and lower pixel of a cell drawn in half blocks, or None."""
        ch, fg, bg = self.cells[row][column]
        return {FULL: (fg, fg), UPPER: (fg, bg), LOWER: (bg, fg), BLANK: (bg, bg)}.get(ch)

    def put_pair(self, column, row, top, bottom):
        """Draws one cell as two pixels; a pair of two bright colours has no cell and fails."""
        if top == bottom:
            if top < 8:
                self.put(column, row, BLANK if top == 0 else FULL, 7 if top == 0 else top)
            else:
                self.put(column, row, FULL, top)
        elif bottom < 8 and not (top == 0 and bottom != 0):
            self.put(column, row, UPPER, top, bottom)
        elif top < 8:
            self.put(column, row, LOWER, bottom, top)
        else:
            raise ValueError(f"two bright colours {top} over {bottom} in one cell at "
                             f"column {column + 1} row {row + 1}")


def main(argv):
    if len(argv) >= 2 and argv[0] == "check":
        for path in argv[1:]:
            screen = Screen.read(path)
            again = Screen.read_bytes(screen.encode() + b"\x1a" + screen.sauce.record())
            if again.cells != screen.cells:
                print(f"{path}: the round trip changes cells", file=sys.stderr)
                return 1
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
