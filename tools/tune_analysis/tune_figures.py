#!/usr/bin/python3
"""Figures of HSC-Tracker modules as the chip plays them, and a spectrogram of each.

    tools/tune_analysis/tune_figures.py [--png DIR] [--markdown] MODULE[:DRUMS] ...

Each module is rendered by adplay with the Nuked OPL3 emulator at the chip's own rate
(49716 Hz), once through to the point where it loops. DRUMS names the channels (1 to 9) of
the kick and the snare, default `kick=7,snare=6` (the layout of this program's tunes).

Per module:
- level: the A-weighted level of the whole pass, in dB of full scale (a full-scale sine
  reads 0), to keep the tunes as loud as each other.
- kick, snare: the drum's A-weighted energy over the whole pass against that of the mix, in
  dB. The drum is rendered alone: the module again with every note and slide on other
  channels removed (the other effects and instrument changes stay, so levels, tempo and
  percussion mode are as in the song). The chip adds its voices linearly, so this is the
  drum's exact share of the mix. (The hi-hat and the cymbal cannot be measured so: each is
  made from the pitches of both their channels.)
- 100-300 Hz, 8-22 kHz: the energy in the band as a share of the energy from 20 Hz up, in
  dB (the half- and quarter-sine waveforms carry DC, which a sound card never passed on).
- spread: 90th minus 10th percentile of the short-term loudness (A-weighted energy in 3 s
  windows, every 82 ms, windows below -70 dB left out), in dB.
- notes/s: note strikes in the first pass (walked as the player walks the order) per second.
- loop: the time from the start until the song loops, m:ss.
- seam: the level of the quietest 50 ms in the last second before the loop, in dB of full
  scale (a gap at the loop shows as a deep negative figure).
--png DIR writes DIR/<name>.png, a spectrogram of the pass (sox).

Needs adplay, sox and python3-numpy (scripts/install-deps.sh tunes).
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE_HZ = 49716  # the OPL2's own sample rate
TICK_RATE_HZ = 18.2
ORDER_OFFSET = 1536
PATTERN_OFFSET = 1587
PATTERN_BYTES = 1152
CHANNELS = 9
ROWS = 64
FRAME = 4096  # 82 ms at the chip's rate
DEFAULT_DRUMS = {"kick": 7, "snare": 6}
# A full-scale sine's power in one Hann-windowed frame's half spectrum: its bin, (FRAME/4)^2,
# and the two beside it, (FRAME/8)^2 each.
FULL_SCALE = 3 * FRAME ** 2 / 32


def parse_drums(text):
    """'kick=3,snare=2' -> {'kick': 3, 'snare': 2}"""
    drums = {}
    for part in text.split(","):
        name, _, channel = part.partition("=")
        drums[name.strip()] = int(channel)
    return drums


def walk(module):
    """Plays the order as AdPlug's HSC player does, up to the loop: ticks and note strikes."""
    patterns = (len(module) - PATTERN_OFFSET) // PATTERN_BYTES
    order = list(module[ORDER_OFFSET:ORDER_OFFSET + 51])
    order = [0xFF if (e & 0x7F) > 0x31 or (e & 0x7F) >= patterns else e for e in order]
    position, row, speed, ticks, notes = 0, 0, 2, 0, 0
    while True:
        entry = order[position]
        if entry >= 0xB2 or entry & 0x80:
            return ticks, notes
        base = PATTERN_OFFSET + entry * PATTERN_BYTES + row * CHANNELS * 2
        pattern_break, jump = False, None
        for c in range(CHANNELS):
            note, effect = module[base + 2 * c], module[base + 2 * c + 1]
            if note & 0x80:
                continue
            if effect == 0x01:
                pattern_break = True
            elif effect & 0xF0 == 0xD0:
                jump = effect & 0x0F
            elif effect & 0xF0 == 0xF0:
                speed = (effect & 0x0F) + 1
            if 1 <= note <= 96:
                notes += 1
        ticks += speed
        if pattern_break or jump is not None:
            row = 0
            if jump is not None:
                position = jump
            position = (position + 1) % 50
            if jump is not None or position == 0:
                return ticks, notes
        else:
            row = (row + 1) % ROWS
            if row == 0:
                position = (position + 1) % 50
                if position == 0:
                    return ticks, notes


def keep_notes(module, keep):
    """The module with the notes of the channels not in `keep` (0-based) removed; instrument
    changes and every other effect stay, so tempo and levels are as in the song. The slides of
    those channels go too: without the note the player would slide from a frequency of 0, wrap
    round and key the channel on at the top of its range."""
    out = bytearray(module)
    for at in range(PATTERN_OFFSET, len(out) - 1, 2):
        c = ((at - PATTERN_OFFSET) // 2) % CHANNELS
        if c in keep or out[at] & 0x80:
            continue
        if 1 <= out[at] <= 96:
            out[at] = 0
        if out[at + 1] & 0xF0 in (0x10, 0x20):
            out[at + 1] = 0
    return bytes(out)


def solo(module, channel):
    """The module with every note removed except those on `channel` (1-based)."""
    return keep_notes(module, {channel - 1})


def render(module, folder, name):
    """The module once through on Nuked OPL3, as a float array at RATE_HZ."""
    hsc = os.path.join(folder, name + ".hsc")
    wav = os.path.join(folder, name + ".wav")
    with open(hsc, "wb") as f:
        f.write(module)
    # Nuked renders only in stereo; both sides carry the same mono voice of an OPL2.
    subprocess.run(["adplay", "-e", "nuked", "-O", "disk", "-d", wav, "-o", "-f", str(RATE_HZ),
                    "--stereo", "--16bit", "-q", hsc],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return wav, data.reshape(-1, 2)[:, 0].astype(np.float64) / 32768.0


def a_weight(freqs):
    f2 = freqs ** 2
    ra = (12194.0 ** 2 * f2 ** 2) / ((f2 + 20.6 ** 2) * np.sqrt((f2 + 107.7 ** 2) *
                                      (f2 + 737.9 ** 2)) * (f2 + 12194.0 ** 2))
    with np.errstate(divide="ignore"):
        gain_db = 20 * np.log10(np.maximum(ra, 1e-20)) + 2.0
    return 10 ** (gain_db / 10)


def frame_power(samples):
    """Power spectra of consecutive FRAME-sample frames (Hann window)."""
    count = len(samples) // FRAME
    frames = samples[:count * FRAME].reshape(count, FRAME) * np.hanning(FRAME)
    return np.abs(np.fft.rfft(frames, axis=1)) ** 2


def db(x):
    return 10 * np.log10(np.maximum(x, 1e-30))


def drum_level(mix_power, drum_power, weights):
    return float(db((drum_power * weights).sum() / (mix_power * weights).sum()))


def short_term_spread(power, weights):
    energy = (power * weights).sum(axis=1) / FULL_SCALE
    window = int(round(3.0 * RATE_HZ / FRAME))
    levels = db(np.convolve(energy, np.ones(window) / window, "valid"))
    levels = levels[levels > -70]
    if len(levels) == 0:
        return float("nan")
    return float(np.percentile(levels, 90) - np.percentile(levels, 10))


def seam_dip(samples):
    n = RATE_HZ // 20
    count = len(samples) // n
    levels = db((samples[:count * n].reshape(count, n) ** 2).mean(axis=1))
    return float(levels[-20:].min())


def spectrogram(wav, png, title):
    # 24 colours keep the picture near 50 kB.
    subprocess.run(["sox", wav, "-n", "remix", "1", "spectrogram", "-x", "640", "-y", "193",
                    "-q", "24", "-z", "90", "-t", title, "-o", png], check=True)


def analyse(path, drums, png_dir):
    with open(path, "rb") as f:
        module = f.read()
    name = os.path.basename(path)
    if name.lower().endswith(".hsc"):
        name = name[:-4]
    ticks, notes = walk(module)
    loop_s = ticks / TICK_RATE_HZ
    with tempfile.TemporaryDirectory() as folder:
        jobs = {"mix": module}  # adplay knows a module by its ".hsc" ending
        for drum, channel in drums.items():
            jobs[drum] = solo(module, channel)
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(jobs)) as pool:
            rendered = dict(zip(jobs, pool.map(lambda k: render(jobs[k], folder, k), jobs)))
        wav, mix = rendered["mix"]
        if png_dir:
            spectrogram(wav, os.path.join(png_dir, name + ".png"), name)
    power = frame_power(mix)
    freqs = np.fft.rfftfreq(FRAME, 1 / RATE_HZ)
    weights = a_weight(freqs)
    total = power[:, freqs >= 20].sum()
    figures = {"name": name}
    figures["level"] = float(db((power * weights).sum() / len(power) / FULL_SCALE))
    for drum in drums:
        figures[drum] = drum_level(power, frame_power(rendered[drum][1]), weights)
    figures["low_mid"] = float(db(power[:, (freqs >= 100) & (freqs < 300)].sum() / total))
    figures["air"] = float(db(power[:, (freqs >= 8000) & (freqs < 22000)].sum() / total))
    figures["spread"] = short_term_spread(power, weights)
    figures["notes_per_s"] = notes / loop_s
    figures["loop_s"] = loop_s
    figures["seam"] = seam_dip(mix)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("modules", nargs="+", help="MODULE or MODULE:kick=N,snare=N")
    parser.add_argument("--png", metavar="DIR", help="write a spectrogram per module here")
    parser.add_argument("--markdown", action="store_true", help="a Markdown table")
    args = parser.parse_args()
    if args.png:
        os.makedirs(args.png, exist_ok=True)
    rows = []
    for spec in args.modules:
        path, _, drum_text = spec.partition(":")
        drums = parse_drums(drum_text) if drum_text else DEFAULT_DRUMS
        rows.append(analyse(path, drums, args.png))
    head = ["tune", "level dB(A)", "kick dB(A)", "snare dB(A)", "100-300 Hz dB", "8-22 kHz dB", "spread dB",
            "notes/s", "loop", "seam dBFS"]
    lines = []
    for f in rows:
        loop = "%d:%02d" % (int(f["loop_s"] + 0.5) // 60, int(f["loop_s"] + 0.5) % 60)
        lines.append([f["name"], "%.1f" % f["level"], "%.1f" % f.get("kick", float("nan")),
                      "%.1f" % f.get("snare", float("nan")), "%.1f" % f["low_mid"],
                      "%.1f" % f["air"], "%.1f" % f["spread"], "%.2f" % f["notes_per_s"], loop,
                      "%.1f" % f["seam"]])
    table(head, lines, args.markdown)
    return 0


def table(head, rows, markdown):
    """Prints rows under their head: a Markdown table, or columns aligned on the right."""
    if markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "---|" * len(head))
        for line in rows:
            print("| " + " | ".join(line) + " |")
    else:
        widths = [max(len(r[i]) for r in [head] + rows) for i in range(len(head))]
        for line in [head] + rows:
            print("  ".join(cell.rjust(w) for cell, w in zip(line, widths)))


if __name__ == "__main__":
    sys.exit(main())
