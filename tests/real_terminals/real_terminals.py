#!/usr/bin/env python3
"""The program in real terminal emulators under Xvfb, judged from screenshots.

Each terminal (xterm as TERM=xterm and TERM=xterm-256color, rxvt-unicode, kitty with software
rendering, VTE in lxterminal, tmux and GNU screen inside xterm, Konsole, xterm started
without a locale) runs this script's `inside` part, which runs
the built program three times (left by Esc, by Ctrl-C and by SIGTERM) with the locale unset,
as a fresh login without a locale has it. Keys come from xdotool; the pictures from the X
server itself. From the pixels it checks that named cells of the main menu and the music
picture show the VGA colours (within 2 per channel), that the art is drawn in block glyphs,
that a full-block area has no seam, and that the terminal's palette is its own again after
each way out (its OSC 4 answers, and swatches of it photographed before and after). xterm
opened one row short must hold the keys pressed during the notice; opened at 100x30 it must
show the screen centred on black.

  real_terminals.py run --build BUILD [--out DIR] [--only NAME,...] [--measure]

--measure prints what it sees and never fails (for figures); without it a wrong picture
fails the run (exit 1). A terminal whose binary is missing or does not start is skipped with
a message (exit 0 when nothing ran, so that the stage can be skipped where its tools are not
installed); an Xvfb that is installed but does not start fails the run.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))

VGA = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey",
                "dark grey", "light blue", "light green", "light cyan", "light red",
                "light magenta", "yellow", "white"]
FULL_BLOCK = 0xDB
LOWER_HALF = 0xDC

# Named cells (column, row from 1) whose colour shows what the terminal made of the PC's.
# Each is a full block or a blank in the art; the art is read to know which colour it has.
MENU_CELLS = {
    "blue": (72, 3), "light blue": (74, 3), "light cyan": (34, 4), "cyan": (11, 2),
    "light grey": (2, 13), "black": (1, 1),
}
MUSIC_CELLS = {
    "brown": (40, 14), "blue": (9, 11), "light blue": (31, 10), "light red": (46, 6),
    "yellow": (40, 8), "light green": (40, 11),
}
# Full blocks of one colour over several rows and columns: a seam shows as a line of other
# pixels through them.
SEAM_AREAS = [("ScrMainMenu", (2, 12), (2, 14)), ("ScrMainMenu", (13, 11), (15, 11))]
# A lower half block (light cyan under black): drawn as a glyph, not as an ASCII stand-in.
HALF_BLOCK_CELL = ("ScrMainMenu", (7, 1))

TOLERANCE = 2


# ---------------------------------------------------------------- the art, as the PC shows it

IMAGE_TABLE = None  # the generated image table of the build, set by Main


def ReadArt(name):
    """The 80x25 cells (character, attribute) of image `name` (e.g. "ScrMusic") as the
    program has it: read from the image table that the build generates from the art."""
    source = open(IMAGE_TABLE).read()
    start = source.index("constexpr ScreenImage k%s = {" % name)
    body = source[start:source.index("};", start)]
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", body)]
    if len(values) != 4000:
        raise ValueError("image %s has %d bytes" % (name, len(values)))
    return [[(values[(row * 80 + column) * 2], values[(row * 80 + column) * 2 + 1])
             for column in range(80)] for row in range(25)]


def SolidColour(cells, column, row):
    """The one colour a full block or blank cell shows; fails for any other cell."""
    character, attribute = cells[row - 1][column - 1]
    if character == FULL_BLOCK:
        return attribute & 0x0F
    if character in (0x00, 0x20, 0xFF):
        return attribute >> 4
    raise ValueError("cell %d,%d is no solid cell (code %#x)" % (column, row, character))


# ---------------------------------------------------------------- the inside of a terminal

def Ask(fd, query, timeout_s):
    """Writes `query` (which ends in a device-attributes request) and reads the answers until
    the terminal's device attributes arrive or `timeout_s` passes."""
    os.write(fd, query)
    answer = b""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            break
        answer += os.read(fd, 4096)
        if re.search(rb"\x1b\[\?[0-9;]*c", answer):
            break
    return answer


def QueryPalette(fd, timeout_s=2.0):
    """The terminal's 16 palette entries by OSC 4 (None where it does not answer). Inside GNU
    screen the terminal around it is asked, through screen's passthrough."""
    queries = [b"\x1b]4;%d;?\x07" % n for n in range(16)] + [b"\x1b[c"]
    if os.environ.get("STY"):
        queries = [b"\x1bP" + query + b"\x1b\\" for query in queries]
    query = b"".join(queries)
    answer = Ask(fd, query, timeout_s)
    palette = [None] * 16
    for match in re.finditer(rb"\x1b\]4;(\d+);rgb:([0-9a-fA-F]+)/([0-9a-fA-F]+)/([0-9a-fA-F]+)",
                             answer):
        index = int(match.group(1))
        if index < 16:
            palette[index] = [int(h[:2].decode(), 16) for h in match.groups()[1:]]
    return palette


# The modes a way out must give back: autowrap, the cursor shown, the main screen (DECRQM), and
# the character set, by how many cells a two-byte UTF-8 character takes (1 in UTF-8, 2 in
# Latin-1).
MODES = (7, 25, 1049)


def QueryModes(fd, timeout_s=2.0):
    """The terminal's modes (DECRQM values, None where not answered) and the cells that a
    UTF-8 e acute takes, written at the start of the cursor's row and erased again."""
    query = b"".join(b"\x1b[?%d$p" % mode for mode in MODES)
    query += b"\r\xc3\xa9\x1b[6n\r\x1b[K\x1b[c"
    answer = Ask(fd, query, timeout_s)
    modes = {}
    for mode in MODES:
        match = re.search(rb"\x1b\[\?%d;(\d+)\$y" % mode, answer)
        modes[str(mode)] = int(match.group(1)) if match else None
    report = re.search(rb"\x1b\[\d+;(\d+)R", answer)
    modes["utf-8 cells"] = int(report.group(1)) - 1 if report else None
    return modes


def WritePattern(fd):
    """The 16 colours of the terminal's palette (SGR 40-47 and 100-107) as two-cell swatches
    at the top of a cleared main screen, which the program's alternate screen leaves alone."""
    pattern = b"".join(b"\x1b[%dm  " % (40 + n) for n in range(8))
    pattern += b"".join(b"\x1b[%dm  " % (100 + n) for n in range(8))
    os.write(fd, b"\x1b[0m\x1b[H\x1b[2J" + pattern + b"\x1b[0m\r\n")


PATTERN_CELLS = [(2 * n + 1, 1) for n in range(16)]


def Inside(args):
    out = args.out
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)

    def Query(name):
        tty.setraw(fd)
        palette = QueryPalette(fd)
        modes = QueryModes(fd)
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)
        json.dump(palette, open(os.path.join(out, name), "w"))
        json.dump(modes, open(os.path.join(out, name.replace("palette", "modes")), "w"))

    size = os.get_terminal_size(fd)
    json.dump([size.columns, size.lines], open(os.path.join(out, "size.json"), "w"))
    Query("palette-before.json")
    WritePattern(fd)
    open(os.path.join(out, "pattern"), "w").write("")

    def AwaitHarness(name):
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(out, name)) and time.monotonic() < deadline:
            time.sleep(0.05)

    # The harness photographs the pattern in the terminal's own colours first, and again
    # after each run, before the next one starts.
    AwaitHarness("go")
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE")}
    if args.program_locale:
        environment["LANG"] = args.program_locale
    environment["SDL_AUDIODRIVER"] = "dummy"
    for run in args.runs.split(","):
        started = time.monotonic()
        program = subprocess.Popen([os.path.join(args.build, "zarox")], cwd=args.build,
                                   env=environment)
        open(os.path.join(out, "pid-" + run), "w").write(str(program.pid))
        status = program.wait()
        ended = time.monotonic() - started
        Query("palette-after-%s.json" % run)
        if os.environ.get("STY"):
            # Debian's screen has no alternate screen: the program's last picture stays on
            # the window, and the swatches are drawn again for the picture of the palette.
            WritePattern(fd)
        open(os.path.join(out, "status-" + run), "w").write("%d %.3f" % (status, ended))
        AwaitHarness("seen-" + run)
    open(os.path.join(out, "done"), "w").write("")
    # The terminal stays open for the last pictures, until the harness is done with it.
    AwaitHarness("finished")


# ---------------------------------------------------------------- the X side

class Picture:
    """An RGB screenshot of the whole X screen."""

    def __init__(self, path):
        data = open(path, "rb").read()
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position)
                continue
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit PPM: " + path)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[position + 1:]

    def At(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])


def Close(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def Hex(rgb):
    return "#%02X%02X%02X" % tuple(rgb)


class Window:
    def __init__(self, display, window_id):
        self.display = display
        self.window_id = window_id
        info = Run(display, ["xwininfo", "-id", window_id]).stdout
        self.x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        self.y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        self.width = int(re.search(r"Width:\s+(\d+)", info).group(1))
        self.height = int(re.search(r"Height:\s+(\d+)", info).group(1))


class Grid:
    """Where the cells of the terminal are: cell size from the window and the terminal size,
    the 80x25 screen centred in a larger terminal."""

    def __init__(self, window, columns, rows, padding=(0, 0)):
        self.left = window.x + padding[0]
        self.top = window.y + padding[1]
        self.cell_width = (window.width - 2 * padding[0]) // columns
        self.cell_height = (window.height - 2 * padding[1]) // rows
        self.first_column = max(columns - 80, 0) // 2
        self.first_row = max(rows - 25, 0) // 2

    def Calibrate(self, picture, areas, reach=2):
        """Moves the grid by up to `reach` pixels to where the solid `areas` ((first, last,
        colour)) fit best: some terminals keep a pixel of border even when asked for none."""
        best, best_score = (0, 0), -1
        left, top = self.left, self.top
        for dx in range(0, reach + 1):
            for dy in range(0, reach + 1):
                self.left, self.top = left + dx, top + dy
                score = 0
                for first, last, colour in areas:
                    x0, y0, _, _ = self.Box(*first)
                    x1, y1, w, h = self.Box(*last)
                    score += sum(1 for py in range(y0, y1 + h, 2) for px in range(x0, x1 + w, 2)
                                 if Close(picture.At(px, py), colour))
                if score > best_score:
                    best, best_score = (dx, dy), score
        self.left, self.top = left + best[0], top + best[1]
        return best

    def Box(self, column, row):
        x = self.left + (self.first_column + column - 1) * self.cell_width
        y = self.top + (self.first_row + row - 1) * self.cell_height
        return x, y, self.cell_width, self.cell_height


def Run(display, command, timeout=15, check=True):
    environment = dict(os.environ, DISPLAY=display)
    return subprocess.run(command, env=environment, capture_output=True, text=True,
                          timeout=timeout, check=check)


def Shoot(display, path):
    Run(display, ["import", "-silent", "-window", "root", "-depth", "8", "ppm:" + path], timeout=30)
    return Picture(path)


def SavePng(ppm_path, window, png_path):
    subprocess.run(["convert", ppm_path, "-crop", "%dx%d+%d+%d" % (
        window.width, window.height, window.x, window.y), "+repage", png_path],
        check=True, timeout=30)


def CellColour(picture, box):
    """The most common colour of the middle of a cell, and its share of the whole cell."""
    x, y, width, height = box
    counts = {}
    for py in range(y + height // 4, y + 3 * height // 4):
        for px in range(x + width // 4, x + 3 * width // 4):
            colour = picture.At(px, py)
            counts[colour] = counts.get(colour, 0) + 1
    colour = max(counts, key=counts.get)
    return colour, Coverage(picture, box, colour)


def InkColour(picture, box, background):
    """The most common colour of a cell other than `background`: what a glyph that does not
    fill its cell (an ASCII stand-in) is drawn in."""
    x, y, width, height = box
    counts = {}
    for py in range(y, y + height):
        for px in range(x, x + width):
            colour = picture.At(px, py)
            if not Close(colour, background, 16):
                counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get) if counts else background


def Coverage(picture, box, colour):
    x, y, width, height = box
    inside = sum(1 for py in range(y, y + height) for px in range(x, x + width)
                 if Close(picture.At(px, py), colour))
    return inside / float(width * height)


def SeamLines(picture, grid, first, last, colour):
    """The pixel rows and columns inside a block area that are not all `colour`."""
    x0, y0, _, _ = grid.Box(*first)
    x1, y1, w, h = grid.Box(*last)
    bad_rows = [py - y0 for py in range(y0, y1 + h)
                if not all(Close(picture.At(px, py), colour) for px in range(x0, x1 + w))]
    bad_columns = [px - x0 for px in range(x0, x1 + w)
                   if not all(Close(picture.At(px, py), colour) for py in range(y0, y1 + h))]
    return bad_rows, bad_columns


# ---------------------------------------------------------------- the terminals

def TerminalCommands(name, inside):
    """The command line that opens terminal `name` at 80x25 (or the size it names) running
    `inside`."""
    font = "DejaVu Sans Mono"
    size = SIZED.get(name, "80x25")
    xterm = ["xterm", "-name", "zarox-rt", "-geometry", size + "+0+0", "-b", "0", "-fa", font,
             "-fs", "12", "+sb"]
    if name in SIZED:
        return xterm + ["-tn", "xterm-256color", "-e"] + inside
    if name == "xterm":
        return xterm + ["-tn", "xterm", "-e"] + inside
    if name == "xterm-256color":
        return xterm + ["-tn", "xterm-256color", "-e"] + inside
    if name == "rxvt-unicode":
        return ["urxvt", "-name", "zarox-rt", "-geometry", "80x25+0+0", "-b", "0", "+sb",
                "-fn", "xft:%s:pixelsize=16" % font, "-e"] + inside
    if name == "kitty":
        return ["kitty", "--name", "zarox-rt", "--class", "zarox-rt", "--config", "NONE",
                "-o", "font_family=" + font, "-o", "font_size=12", "-o",
                "remember_window_size=no", "-o", "initial_window_width=80c", "-o",
                "initial_window_height=25c", "-o", "window_padding_width=0", "-o",
                "linux_display_server=x11", "-o", "update_check_interval=0"] + inside
    if name == "vte":
        # lxterminal, the smallest of Debian's VTE terminals; its settings are in its
        # configuration file (LXTERMINAL_CONF), its palette Tango's rather than its default,
        # which is the VGA's and would hide a palette left behind.
        return ["lxterminal", "--no-remote", "--name=zarox-rt", "--geometry=80x25", "-e",
                " ".join("'%s'" % part for part in inside)]
    if name == "tmux":
        # No status line: the pane gets all 25 rows.
        tmux = ["tmux", "-L", TMUX_SOCKET, "-f", TMUX_CONF, "new-session",
                " ".join("'%s'" % part for part in inside)]
        return xterm + ["-tn", "xterm-256color", "-e"] + tmux
    if name == "screen":
        # GNU screen with Debian's own /etc/screenrc (TERM=screen inside, no status line).
        return xterm + ["-tn", "xterm-256color", "-e", "screen", "-q"] + inside
    if name == "xterm without a locale":
        # Started with LANG, LC_ALL and LC_CTYPE unset (RunTerminal): Latin-1.
        return xterm + ["-tn", "xterm-256color", "-e"] + inside
    if name == "konsole":
        # Its profile's settings on the command line, its settings folder its own
        # (RunTerminal); QT_QPA_PLATFORM=xcb and software GL under Xvfb.
        return ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "--notransparency",
                "-p", "TerminalColumns=80", "-p", "TerminalRows=25", "-p", "Font=%s,12" % font,
                "-p", "ScrollBarPosition=2", "-p", "TerminalMargin=0", "-e"] + inside
    raise ValueError(name)


TMUX_CONF = os.path.join(HERE, "tmux.conf")
# The tmux server of this run (it outlives the xterm around it unless told to stop).
TMUX_SOCKET = "zarox-rt-%d" % os.getpid()
# xterm opened at other sizes: one row short (it ignores the program's request to grow, as
# most terminals do), and larger.
SIZED = {"xterm 80x24": "80x24", "xterm 100x30": "100x30"}
TERMINALS = ["xterm", "xterm-256color", "rxvt-unicode", "kitty", "vte", "tmux", "screen",
             "konsole", "xterm without a locale"] + list(SIZED)
# The X class of a terminal's window where it cannot be named zarox-rt.
WINDOW_CLASS = {"konsole": "konsole"}
LXTERMINAL_CONF = """[general]
fontname=DejaVu Sans Mono 12
hidescrollbar=true
hidemenubar=true
hideclosebutton=true
color_preset=Custom
palette_color_0=#000000
palette_color_1=#CC0000
palette_color_2=#4E9A06
palette_color_3=#C4A000
palette_color_4=#3465A4
palette_color_5=#75507B
palette_color_6=#06989A
palette_color_7=#D3D7CF
palette_color_8=#555753
palette_color_9=#EF2929
palette_color_10=#8AE234
palette_color_11=#FCE94F
palette_color_12=#729FCF
palette_color_13=#AD7FA8
palette_color_14=#34E2E2
palette_color_15=#EEEEEC
"""
# The main menu's first two items (rows 16 and 17; the labels start with blanks): the
# highlight is a blue background.
HIGHLIGHT_CELL = (33, 16)
PLAIN_ITEM_CELL = (33, 17)


def WaitFor(predicate, timeout_s, step_s=0.1):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step_s)
    return None


def ToolbarHeight(picture, window):
    """How far down a window its terminal's cells begin: the first pixel row, from the top,
    in the colour of the window's bottom row (the terminal's own background, right of the
    swatches)."""
    x = window.x + window.width * 3 // 4
    background = picture.At(x, window.y + window.height - 2)
    for dy in range(window.height):
        if Close(picture.At(x, window.y + dy), background, 8):
            return dy
    return 0


def WaitStable(display, path, grid, cells, timeout_s=10.0):
    """A screenshot once the named cells show the same colours in two shots in a row."""
    previous = None
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        picture = Shoot(display, path)
        colours = [CellColour(picture, grid.Box(*cell))[0] for cell in cells]
        if colours == previous and len(set(colours)) > 2:
            return picture
        previous = colours
        time.sleep(0.3)
    return picture


class Checker:
    def __init__(self, terminal, measure):
        self.terminal = terminal
        self.measure = measure
        self.failures = []
        self.lines = []
        self.menu = None

    def Note(self, text):
        self.lines.append(text)
        print("  " + text, flush=True)

    def Expect(self, ok, text):
        self.Note(("ok    " if ok else "WRONG ") + text)
        if not ok:
            self.failures.append(text)


def CheckColours(checker, picture, grid, art_name, cells, figures):
    art = ReadArt(art_name)
    # The terminal's black, as the menu's top-left blank shows it.
    black = CellColour(picture if art_name == "ScrMainMenu" else checker.menu, grid.Box(1, 1))[0]
    for name, cell in cells.items():
        expected_index = SolidColour(art, *cell)
        if COLOUR_NAMES[expected_index] != name:
            raise ValueError("%s cell %s is %s in the art, not %s" % (
                art_name, cell, COLOUR_NAMES[expected_index], name))
        colour, share = CellColour(picture, grid.Box(*cell))
        ink = ""
        if share < 0.9:
            # Not solid: an ASCII stand-in on the background; its strokes show the colour.
            colour = InkColour(picture, grid.Box(*cell), black)
            ink = " in strokes"
        figures[name] = Hex(colour)
        checker.Expect(Close(colour, VGA[expected_index]) and not ink,
                       "%s %-11s cell %2d,%-2d %s%s (VGA %s), solid %3.0f%%" % (
                           art_name, name, cell[0], cell[1], Hex(colour), ink,
                           Hex(VGA[expected_index]), share * 100))


def CheckGlyphs(checker, picture, grid, figures):
    art = ReadArt("ScrMainMenu")
    # Full blocks fill their cell; the ASCII stand-in '#' does not.
    shares = []
    for cell in MENU_CELLS.values():
        if art[cell[1] - 1][cell[0] - 1][0] == FULL_BLOCK:
            shares.append(CellColour(picture, grid.Box(*cell))[1])
    art_name, cell = HALF_BLOCK_CELL
    character, attribute = ReadArt(art_name)[cell[1] - 1][cell[0] - 1]
    assert character == LOWER_HALF
    x, y, width, height = grid.Box(*cell)
    top = Coverage(picture, (x, y, width, height * 2 // 5), VGA[attribute >> 4])
    bottom_box = (x, y + height - height * 2 // 5, width, height * 2 // 5)
    bottom = Coverage(picture, bottom_box, VGA[attribute & 0x0F])
    blocks = min(shares) >= 0.97 and top >= 0.9 and bottom >= 0.9
    figures["glyphs"] = "blocks" if blocks else "ascii"
    text = "block glyphs: full blocks fill %.0f%%..%.0f%% of their cells, " \
           "a lower half block %.0f%% background above, %.0f%% colour below" % (
               min(shares) * 100, max(shares) * 100, top * 100, bottom * 100)
    version = XtermVersion() if not blocks and checker.terminal == "xterm without a locale" else 0
    if version > 379:
        # Switched to UTF-8, xterm 398 still draws its stand-ins for the half blocks and
        # shades when it was started without a locale (379 draws the glyphs); the README says
        # so and what to type. Everything else is still judged.
        checker.Note("known xterm %d without a locale: %s" % (version, text))
        return
    checker.Expect(blocks, text)


def XtermVersion():
    """xterm's patch number, as `xterm -version` gives it ("XTerm(398)"), or 0."""
    version = subprocess.run(["xterm", "-version"], capture_output=True, text=True, timeout=15)
    found = re.search(r"\((\d+)\)", version.stdout)
    return int(found.group(1)) if found else 0


def CheckSeams(checker, picture, grid, figures):
    seams = []
    for art_name, first, last in SEAM_AREAS:
        colour = VGA[SolidColour(ReadArt(art_name), *first)]
        bad_rows, bad_columns = SeamLines(picture, grid, first, last, colour)
        seams.append("%d rows %d columns" % (len(bad_rows), len(bad_columns)))
        checker.Expect(not bad_rows and not bad_columns,
                       "full blocks %s-%s in %s: %d pixel rows and %d pixel columns not %s%s" % (
                           first, last, Hex(colour), len(bad_rows), len(bad_columns),
                           Hex(colour), (" (rows %s)" % bad_rows[:6]) if bad_rows else ""))
    figures["seams"] = "; ".join(seams)


def CheckPalette(checker, out, run, figures):
    before = json.load(open(os.path.join(out, "palette-before.json")))
    after = json.load(open(os.path.join(out, "palette-after-%s.json" % run)))
    if all(entry is None for entry in before):
        checker.Note("palette after %s: the terminal answers no OSC 4 query" % run)
        figures["palette " + run] = "no answer"
        return
    changed = [n for n in range(16) if before[n] != after[n]]
    figures["palette " + run] = "own" if not changed else "changed %s" % changed
    checker.Expect(not changed, "palette after %s is the terminal's own%s" % (
        run, "" if not changed else ": entries %s changed, e.g. %s -> %s" % (
            changed, before[changed[0]], after[changed[0]])))


def CheckModes(checker, out, run, figures):
    """The modes after a way out are those before the program ran."""
    before = json.load(open(os.path.join(out, "modes-before.json")))
    after = json.load(open(os.path.join(out, "modes-after-%s.json" % run)))
    changed = ["%s %s -> %s" % (mode, before[mode], after[mode])
               for mode in before if before[mode] != after[mode]]
    figures["modes " + run] = "as before" if not changed else ", ".join(changed)
    checker.Expect(not changed, "modes after %s as before (%s)%s" % (
        run, ", ".join("%s %s" % item for item in before.items()),
        "" if not changed else ": " + ", ".join(changed)))


def PatternColours(picture, grid):
    """The colours of the palette swatches at the top of the main screen."""
    return [CellColour(picture, grid.Box(column - grid.first_column, row - grid.first_row))[0]
            for column, row in PATTERN_CELLS]


def CheckCentred(checker, picture, grid, columns, rows, figures):
    """The screen sits in the middle (the named cells were found there) and the margins of
    the terminal around it are black."""
    margins = [(1, 1), (columns, 1), (1, rows), (columns, rows), (grid.first_column, 12),
               (grid.first_column + 81, 12), (40, grid.first_row), (40, grid.first_row + 26)]
    wrong = []
    for column, row in margins:
        box = grid.Box(column - grid.first_column, row - grid.first_row)
        colour, share = CellColour(picture, box)
        if not Close(colour, VGA[0]) or share < 0.97:
            wrong.append("%d,%d %s" % (column, row, Hex(colour)))
    figures["centred"] = "yes" if not wrong else "margins " + ", ".join(wrong)
    checker.Expect(not wrong, "screen centred from cell %d,%d of %dx%d, margins black%s" % (
        grid.first_column + 1, grid.first_row + 1, columns, rows,
        "" if not wrong else ": not at " + ", ".join(wrong)))


def HoldsKeys(checker, display, window, grid, directory, keys, ended, figures):
    """In a terminal one row short the notice shows; keys pressed then (two Downs and an Esc)
    never reach the hidden menu; once the window has 25 rows the menu shows with its first
    item highlighted, and the program still runs."""
    time.sleep(1.5)
    notice_path = os.path.join(directory, "notice.ppm")
    notice = Shoot(display, notice_path)
    SavePng(notice_path, window, os.path.join(directory, "notice.png"))
    # xterm's own background is white: black means the program's colours.
    corner = CellColour(notice, grid.Box(1, 1))[0]
    checker.Expect(Close(corner, VGA[0]), "the notice is drawn on the program's black (%s)" %
                   Hex(corner))
    keys("Down", "Down", "Escape")
    time.sleep(0.5)
    checker.Expect(not os.path.exists(os.path.join(directory, "status-ctrl-c")),
                   "Esc during the notice does not end the program")
    Run(display, ["xdotool", "windowsize", "--usehints", window.window_id, "80", "25"])
    grown = Window(display, window.window_id)
    grid25 = Grid(grown, 80, 25)
    grid25.left, grid25.top = grid.left, grid.top
    menu_path = os.path.join(directory, "menu.ppm")
    menu = WaitStable(display, menu_path, grid25, list(MENU_CELLS.values()))
    SavePng(menu_path, grown, os.path.join(directory, "menu.png"))
    areas = [(first, last, VGA[SolidColour(ReadArt(name), *first)])
             for name, first, last in SEAM_AREAS]
    grid25.Calibrate(menu, areas)
    highlight = CellColour(menu, grid25.Box(*HIGHLIGHT_CELL))[0]
    plain = CellColour(menu, grid25.Box(*PLAIN_ITEM_CELL))[0]
    held = Close(highlight, VGA[1]) and Close(plain, VGA[0])
    figures["keys held"] = "yes" if held else "no"
    checker.Expect(held, "after the notice the first item is highlighted (%s under it, %s)" % (
        Hex(highlight), Hex(plain)))
    keys("ctrl+c")
    checker.Expect(ended("ctrl-c") is not None, "Ctrl-C ends the program")


def RunTerminal(name, display, args, out, inside_script):
    print("== %s" % name, flush=True)
    directory = os.path.join(out, name.replace(" ", "-"))
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    runs = "ctrl-c" if name in SIZED else "esc,ctrl-c,sigterm"
    inside = ["python3", inside_script, "inside", "--build", args.build, "--out", directory,
              "--runs", runs] + (
                  ["--program-locale", args.program_locale] if args.program_locale else [])
    command = TerminalCommands(name, inside)
    if shutil.which(command[0]) is None:
        print("  skipped: %s is not installed" % command[0])
        return None
    environment = dict(os.environ, DISPLAY=display, LANG="C.UTF-8",
                       LIBGL_ALWAYS_SOFTWARE="1", QT_QPA_PLATFORM="xcb")
    for variable in ("LC_ALL", "LC_CTYPE", "COLORTERM", "TMUX", "XTERM_VERSION", "VTE_VERSION",
                     "STY", "KONSOLE_VERSION"):
        environment.pop(variable, None)
    if name == "konsole":
        environment["XDG_CONFIG_HOME"] = os.path.join(directory, "config")
        environment["XDG_RUNTIME_DIR"] = os.path.join(directory, "runtime")
        os.makedirs(environment["XDG_RUNTIME_DIR"], mode=0o700)
    if name == "xterm without a locale":
        environment.pop("LANG", None)
    if name == "vte":
        os.makedirs(os.path.join(directory, "config", "lxterminal"))
        open(os.path.join(directory, "config", "lxterminal", "lxterminal.conf"), "w").write(
            LXTERMINAL_CONF)
        environment["XDG_CONFIG_HOME"] = os.path.join(directory, "config")
    log = open(os.path.join(directory, "terminal.log"), "w")
    terminal = subprocess.Popen(command, env=environment, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
    checker = Checker(name, args.measure)
    figures = {}
    try:
        started = WaitFor(lambda: os.path.exists(os.path.join(directory, "pattern")), 20)
        if not started:
            print("  skipped: %s did not start (see %s)" % (name, log.name))
            return None
        window_class = WINDOW_CLASS.get(name, "zarox-rt")
        window_id = Run(display, ["xdotool", "search", "--classname", window_class]).stdout.split()
        window = Window(display, window_id[-1])
        columns, rows = json.load(open(os.path.join(directory, "size.json")))
        if name == "konsole":
            # Konsole keeps its toolbar over the top of its window: the cells start below it.
            toolbar = ToolbarHeight(Shoot(display, os.path.join(directory, "window.ppm")), window)
            window.y += toolbar
            window.height -= toolbar
        grid = Grid(window, columns, rows)
        Run(display, ["xdotool", "windowfocus", "--sync", window.window_id], check=False)
        Run(display, ["xdotool", "mousemove", str(window.x + 5), str(window.y + 5)])
        checker.Note("window %dx%d, %dx%d cells of %dx%d pixels" % (
            window.width, window.height, columns, rows, grid.cell_width, grid.cell_height))
        time.sleep(0.3)
        pattern_path = os.path.join(directory, "pattern.ppm")
        own_colours = PatternColours(Shoot(display, pattern_path), grid)
        figures["own palette"] = [Hex(colour) for colour in own_colours]
        open(os.path.join(directory, "go"), "w").write("")

        def Keys(*keys):
            Run(display, ["xdotool", "key", "--delay", "120"] + list(keys))

        def Pid(run):
            return int(open(os.path.join(directory, "pid-" + run)).read())

        def Ended(run):
            ended = WaitFor(lambda: os.path.exists(os.path.join(directory, "status-" + run)), 20)
            if ended:
                time.sleep(0.3)
                seen = PatternColours(Shoot(display, pattern_path), grid)
                changed = [n for n in range(16) if not Close(seen[n], own_colours[n])]
                figures["pattern after " + run] = "own" if not changed else "changed %s" % changed
                checker.Expect(not changed, "the swatches of the palette after %s are the "
                               "terminal's own%s" % (run, "" if not changed else ": %s" % ", ".join(
                                   "%d %s, was %s" % (n, Hex(seen[n]), Hex(own_colours[n]))
                                   for n in changed)))
            open(os.path.join(directory, "seen-" + run), "w").write("")
            return ended

        menu_cells = list(MENU_CELLS.values())
        menu_path = os.path.join(directory, "menu.ppm")
        if name == "xterm 80x24":
            HoldsKeys(checker, display, window, grid, directory, Keys, Ended, figures)
            return checker
        menu = WaitStable(display, menu_path, grid, menu_cells)
        SavePng(menu_path, window, os.path.join(directory, "menu.png"))
        checker.menu = menu
        areas = [(first, last, VGA[SolidColour(ReadArt(name), *first)])
                 for name, first, last in SEAM_AREAS]
        # Konsole keeps a margin of a few pixels around its cells.
        offset = grid.Calibrate(menu, areas, 5 if name == "konsole" else 2)
        if offset != (0, 0):
            checker.Note("cells start %d,%d pixels into the window" % offset)
        CheckColours(checker, menu, grid, "ScrMainMenu", MENU_CELLS, figures)
        CheckGlyphs(checker, menu, grid, figures)
        CheckSeams(checker, menu, grid, figures)
        if name == "xterm 100x30":
            CheckCentred(checker, menu, grid, columns, rows, figures)
            Keys("ctrl+c")
            checker.Expect(Ended("ctrl-c") is not None, "Ctrl-C ends the program")
            CheckPalette(checker, directory, "ctrl-c", figures)
            CheckModes(checker, directory, "ctrl-c", figures)
            return checker
        Keys("Down", "Down", "Down", "Return")
        music_path = os.path.join(directory, "music.ppm")
        music = WaitStable(display, music_path, grid, list(MUSIC_CELLS.values()))
        SavePng(music_path, window, os.path.join(directory, "music.png"))
        CheckColours(checker, music, grid, "ScrMusic", MUSIC_CELLS, figures)
        Keys("Escape")
        time.sleep(0.5)
        Keys("Escape")
        checker.Expect(Ended("esc") is not None, "Esc leaves through the credits")
        CheckPalette(checker, directory, "esc", figures)
        CheckModes(checker, directory, "esc", figures)

        WaitFor(lambda: os.path.exists(os.path.join(directory, "pid-ctrl-c")), 10)
        WaitStable(display, menu_path, grid, menu_cells)
        Keys("ctrl+c")
        checker.Expect(Ended("ctrl-c") is not None, "Ctrl-C ends the program")
        CheckPalette(checker, directory, "ctrl-c", figures)
        CheckModes(checker, directory, "ctrl-c", figures)

        WaitFor(lambda: os.path.exists(os.path.join(directory, "pid-sigterm")), 10)
        WaitStable(display, menu_path, grid, menu_cells)
        os.kill(Pid("sigterm"), signal.SIGTERM)
        checker.Expect(Ended("sigterm") is not None, "SIGTERM ends the program")
        CheckPalette(checker, directory, "sigterm", figures)
        CheckModes(checker, directory, "sigterm", figures)
        WaitFor(lambda: os.path.exists(os.path.join(directory, "done")), 10)
        Shoot(display, os.path.join(directory, "after.ppm"))
        SavePng(os.path.join(directory, "after.ppm"), window,
                os.path.join(directory, "after.png"))
    except (subprocess.SubprocessError, OSError, ValueError, AttributeError) as error:
        checker.Expect(False, "harness: %s: %s" % (type(error).__name__, error))
    finally:
        open(os.path.join(directory, "finished"), "w").write("")
        if name == "tmux":
            subprocess.run(["tmux", "-L", TMUX_SOCKET, "kill-server"], capture_output=True,
                           timeout=10, check=False)
        os.killpg(terminal.pid, signal.SIGKILL)
        terminal.wait(timeout=10)
        checker.menu = None
        for leftover in os.listdir(directory):
            if leftover.endswith(".ppm"):
                os.remove(os.path.join(directory, leftover))
        json.dump(figures, open(os.path.join(directory, "figures.json"), "w"), indent=1)
    return checker


def StartX():
    """An Xvfb of our own, on a display number it finds free itself (-displayfd). Looking for
    /tmp/.X<n>-lock is not enough: a server of another chroot or container on the machine
    holds its number through its abstract socket, where this one's lock files cannot be
    seen, and a client of that number reaches the other server."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              pass_fds=(write_end,), start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if not select.select([read_end], [], [], 0.2)[0]:
            continue
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if number.strip().isdigit() and server.poll() is None:
        display = ":%d" % int(number)
        if WaitFor(lambda: Run(display, ["xdpyinfo"], check=False).returncode == 0, 15, 0.2):
            return server, display
    if server.poll() is None:
        os.killpg(server.pid, signal.SIGKILL)
    server.wait(timeout=10)
    return None, None


def Main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run")
    run.add_argument("--build", required=True)
    run.add_argument("--out")
    run.add_argument("--only")
    run.add_argument("--measure", action="store_true")
    run.add_argument("--program-locale", help="LANG for the program (unset by default)")
    inside = sub.add_parser("inside")
    inside.add_argument("--build", required=True)
    inside.add_argument("--out", required=True)
    inside.add_argument("--runs", required=True)
    inside.add_argument("--program-locale")
    args = parser.parse_args()
    if args.command == "inside":
        Inside(args)
        return 0

    args.build = os.path.abspath(args.build)
    global IMAGE_TABLE
    IMAGE_TABLE = os.path.join(args.build, "generated", "screen_images.cpp")
    out = os.path.abspath(args.out or os.path.join(args.build, "real-terminals"))
    os.makedirs(out, exist_ok=True)
    if not os.path.exists(os.path.join(args.build, "zarox")):
        print("real terminals: no program in %s" % args.build)
        return 1
    for tool in ("Xvfb", "xdotool", "import", "convert", "xwininfo", "xdpyinfo"):
        if shutil.which(tool) is None:
            print("real terminals: skipped, %s is not installed "
                  "(scripts/install-deps.sh terminals)" % tool)
            return 0
    server, display = StartX()
    if server is None:
        # Xvfb is installed (checked above): one that does not start is a fault of the machine
        # the stage runs on, not a reason to pass.
        print("real terminals: FAILED, Xvfb is installed but did not start")
        return 1
    results = {}
    try:
        names = args.only.split(",") if args.only else TERMINALS
        for name in names:
            checker = RunTerminal(name, display, args, out, os.path.abspath(__file__))
            if checker is not None:
                results[name] = checker
    finally:
        os.killpg(server.pid, signal.SIGTERM)
        server.wait(timeout=10)
    failed = {name: c.failures for name, c in results.items() if c.failures}
    print("== real terminals: %d ran, %d with wrong pictures%s" % (
        len(results), len(failed), "".join("\n  %s: %d" % (n, len(f)) for n, f in failed.items())))
    if args.measure:
        return 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(Main())
