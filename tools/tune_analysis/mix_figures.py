#!/usr/bin/python3
"""The mix of HSC-Tracker modules as a reviewer measures it: ticks, balance, bands, holes.

    tools/tune_analysis/mix_figures.py [--png DIR] [--markdown] [--channels] MODULE ...

Each module is rendered once through to the point where it loops, and again once per channel
with only that channel's notes (solo) and once with every note but that channel's (muted).
The renderer is the program's own by default (--renderer program: zarox-render-wav, the
program's tune player and Nuked OPL3 resampled to 48 kHz, what a user hears; the pass length
is taken from adplay, which stops at the loop); --renderer adplay renders with adplay's Nuked
OPL3 at the chip's 49716 Hz instead. Onset ticks differ between the two (resampling smooths
some jumps), so every table names its renderer. Figures:

- ticks: onset ticks, sample-to-sample jumps of more than 8192 in the 16-bit output of the
  pass. A clean FM voice never moves a quarter of full scale in one sample; such a jump is a
  click (an instant attack at a loud level, a retriggered note whose phase the chip resets,
  feedback noise at full level). `by` names the channels whose muted render loses most of
  them, with the count left when each is muted.
- each channel's level while it plays: the solo render's energy over the 50 ms frames in which
  it sounds (within 40 dB of its loudest frame), in dBFS (a full-scale square reads 0, a
  full-scale sine -3). `lead - bass` is the lead's figure minus the bass's. `400 ms` gives
  the same by a reviewer's coarser method: the energy over the 400 ms windows (end to end)
  of the solo render that are louder than -60 dBFS; a voice that plays short notes with
  rests between reads lower by it than by the 50 ms frames.
- bands: the share of energy (from 20 Hz up) in 20-100, 100-300, 300-1k, 1-4k, 4-8k and
  8-22k Hz; `<100` is the first of them.
- rms: the RMS of the whole pass in dBFS; quiet400: the quietest 400 ms window, in dBFS;
  holes: 400 ms windows more than 20 dB below the pass's median 400 ms level, with the times
  of the first ones.
- centroid: the median spectral centroid of the 82 ms frames that are not near silent, Hz.
- unique ch: of the 16-row channel blocks that hold a note, as the order plays them, the share
  whose cells are not an exact copy of an earlier block (of any channel).
- unique 16r: of the whole 16-row blocks (all nine channels) the order plays, the share that
  is not an exact copy of an earlier one.

--channels adds a table per module of every channel's solo level, its ticks alone, and the
ticks of the mix without it. --png DIR writes DIR/<name>.png, a spectrogram of the pass.
The channel roles (which is the lead and which the bass) are given per module as
MODULE:lead=N,bass=N; the default is lead=2,bass=1, this program's layout.

--render-wav PATH names the program's renderer (default build/zarox-render-wav).
Needs adplay, sox and python3-numpy (scripts/install-deps.sh tunes). The 19 renders of a
module (some 20 MB of WAV each for a 100 s pass) go to the temporary folder, TMPDIR if set.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

from tune_figures import (CHANNELS, ORDER_OFFSET, PATTERN_BYTES, PATTERN_OFFSET, ROWS, db,
                          keep_notes, spectrogram, table)

ADPLAY_RATE_HZ = 49716
PROGRAM_RATE_HZ = 48000
TICK_JUMP = 8192
FRAME = 4096
BANDS = [(20, 100), (100, 300), (300, 1000), (1000, 4000), (4000, 8000), (8000, 22000)]


def order_patterns(module):
    """The patterns in the order the song first plays them, up to its loop (0xFF or an entry
    that names no pattern ends the list; jumps in the order end the pass too)."""
    patterns = (len(module) - PATTERN_OFFSET) // PATTERN_BYTES
    played = []
    for entry in module[ORDER_OFFSET:ORDER_OFFSET + 51]:
        if entry & 0x80 or entry >= patterns:
            break
        played.append(entry)
    return played


def unique_whole_blocks(module):
    seen, total, fresh = set(), 0, 0
    for p in order_patterns(module):
        base = PATTERN_OFFSET + p * PATTERN_BYTES
        for block in range(ROWS // 16):
            start = base + block * 16 * CHANNELS * 2
            cells = bytes(module[start:start + 16 * CHANNELS * 2])
            total += 1
            if cells not in seen:
                fresh += 1
                seen.add(cells)
    return fresh / total if total else float("nan")


def unique_blocks(module):
    seen, total, fresh = set(), 0, 0
    for p in order_patterns(module):
        base = PATTERN_OFFSET + p * PATTERN_BYTES
        for c in range(CHANNELS):
            for block in range(ROWS // 16):
                cells = bytes(module[base + ((r * CHANNELS) + c) * 2 + k]
                              for r in range(block * 16, block * 16 + 16) for k in (0, 1))
                if not any(1 <= cells[i] <= 96 for i in range(0, 32, 2)):
                    continue
                total += 1
                if cells not in seen:
                    fresh += 1
                    seen.add(cells)
    return fresh / total if total else float("nan")


def read_wav(wav):
    with wave.open(wav) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        channels = w.getnchannels()
    return data.reshape(-1, channels)[:, 0].astype(np.int32)


def render_adplay(module, folder, name):
    hsc = os.path.join(folder, name + ".hsc")
    wav = os.path.join(folder, name + ".adplay.wav")
    with open(hsc, "wb") as f:
        f.write(module)
    subprocess.run(["adplay", "-e", "nuked", "-O", "disk", "-d", wav, "-o", "-f",
                    str(ADPLAY_RATE_HZ), "--stereo", "--16bit", "-q", hsc],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return wav, read_wav(wav)


def render_program(module, folder, name, tool, seconds):
    hsc = os.path.join(folder, name + ".hsc")
    wav = os.path.join(folder, name + ".wav")
    with open(hsc, "wb") as f:
        f.write(module)
    subprocess.run([tool, hsc, wav, "%.3f" % seconds], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return wav, read_wav(wav)


def ticks(samples):
    return int((np.abs(np.diff(samples)) > TICK_JUMP).sum())


def tick_times(samples, rate):
    at = np.nonzero(np.abs(np.diff(samples)) > TICK_JUMP)[0] / rate
    return at


def playing_level(samples, rate):
    x = samples / 32768.0
    n = rate // 20
    count = len(x) // n
    power = (x[:count * n].reshape(count, n) ** 2).mean(axis=1)
    if power.max() <= 0:
        return float("nan")
    playing = power[power > power.max() * 1e-4]
    return float(db(playing.mean()))


def windowed_level(samples, rate, seconds=0.4, floor_db=-60.0):
    x = samples / 32768.0
    n = int(rate * seconds)
    count = len(x) // n
    power = (x[:count * n].reshape(count, n) ** 2).mean(axis=1)
    sounding = power[db(np.maximum(power, 1e-30)) > floor_db]
    return float(db(sounding.mean())) if len(sounding) else float("nan")


def window_levels(x, seconds, rate):
    n = int(rate * seconds)
    hop = n // 4
    starts = np.arange(0, len(x) - n, hop)
    csum = np.concatenate([[0.0], np.cumsum(x ** 2)])
    return starts / rate, db((csum[starts + n] - csum[starts]) / n)


def spectrum_figures(x, rate):
    count = len(x) // FRAME
    frames = x[:count * FRAME].reshape(count, FRAME) * np.hanning(FRAME)
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    freqs = np.fft.rfftfreq(FRAME, 1 / rate)
    audible = freqs >= 20
    total = power[:, audible].sum()
    shares = [float(power[:, (freqs >= lo) & (freqs < hi)].sum() / total) for lo, hi in BANDS]
    frame_total = power[:, audible].sum(axis=1)
    loud = frame_total > frame_total.max() * 1e-4
    centroid = (power[:, audible] * freqs[audible]).sum(axis=1) / np.maximum(frame_total, 1e-30)
    return shares, float(np.median(centroid[loud]))


def render_all(module, folder, renderer, pool):
    """The mix, solo and muted renders: {job: (wav path, samples)} and the sample rate."""
    jobs = {"mix": module}
    for c in range(CHANNELS):
        jobs["solo%d" % (c + 1)] = keep_notes(module, {c})
        jobs["mute%d" % (c + 1)] = keep_notes(module, set(range(CHANNELS)) - {c})
    if renderer.kind == "adplay":
        run = lambda k: render_adplay(jobs[k], folder, k)
        return dict(zip(jobs, pool.map(run, jobs))), ADPLAY_RATE_HZ
    seconds = len(render_adplay(module, folder, "length")[1]) / ADPLAY_RATE_HZ
    run = lambda k: render_program(jobs[k], folder, k, renderer.tool, seconds)
    return dict(zip(jobs, pool.map(run, jobs))), PROGRAM_RATE_HZ


def analyse(path, roles, png_dir, pool, renderer):
    with open(path, "rb") as f:
        module = f.read()
    name = os.path.basename(path)
    if name.lower().endswith(".hsc"):
        name = name[:-4]
    with tempfile.TemporaryDirectory() as folder:
        rendered, rate = render_all(module, folder, renderer, pool)
        if png_dir:
            spectrogram(rendered["mix"][0], os.path.join(png_dir, name + ".png"), name)
    mix = rendered["mix"][1]
    x = mix / 32768.0
    fig = {"name": name, "ticks": ticks(mix), "tick_times": tick_times(mix, rate)}
    fig["max_jump"] = int(np.abs(np.diff(mix)).max())
    fig["solo"] = [playing_level(rendered["solo%d" % c][1], rate) for c in range(1, 10)]
    fig["solo400"] = [windowed_level(rendered["solo%d" % c][1], rate) for c in range(1, 10)]
    fig["solo_ticks"] = [ticks(rendered["solo%d" % c][1]) for c in range(1, 10)]
    fig["mute_ticks"] = [ticks(rendered["mute%d" % c][1]) for c in range(1, 10)]
    fig["lead"] = fig["solo"][roles["lead"] - 1]
    fig["bass"] = fig["solo"][roles["bass"] - 1]
    fig["lead400"] = fig["solo400"][roles["lead"] - 1]
    fig["bass400"] = fig["solo400"][roles["bass"] - 1]
    fig["bands"], fig["centroid"] = spectrum_figures(x, rate)
    fig["rms"] = float(db((x ** 2).mean()))
    times, levels = window_levels(x, 0.4, rate)
    median = float(np.median(levels))
    fig["quiet400"] = float(levels.min())
    hole = levels < median - 20
    fig["holes"] = int(hole.sum())
    fig["hole_times"] = times[hole]
    fig["unique"] = unique_blocks(module)
    fig["unique_whole"] = unique_whole_blocks(module)
    fig["seconds"] = len(x) / rate
    return fig


def parse_roles(text):
    roles = {"lead": 2, "bass": 1}
    for part in filter(None, text.split(",")):
        key, _, value = part.partition("=")
        roles[key.strip()] = int(value)
    return roles


def by_channel(fig):
    worst = sorted(range(CHANNELS), key=lambda c: fig["mute_ticks"][c])
    out = ["%d→%d" % (c + 1, fig["mute_ticks"][c]) for c in worst[:2]
           if fig["mute_ticks"][c] < fig["ticks"]]
    return " ".join(out) if out else "-"


def spans(times, gap=1.0):
    """'13.2-13.9, 22.8' from sorted times, joining those closer than `gap` s."""
    if len(times) == 0:
        return ""
    parts, start, last = [], times[0], times[0]
    for t in times[1:]:
        if t - last > gap:
            parts.append((start, last))
            start = t
        last = t
    parts.append((start, last))
    text = ["%.1f" % a if b - a < 0.05 else "%.1f-%.1f" % (a, b) for a, b in parts[:6]]
    return ", ".join(text) + (" ..." if len(parts) > 6 else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("modules", nargs="+", help="MODULE or MODULE:lead=N,bass=N")
    parser.add_argument("--png", metavar="DIR", help="write a spectrogram per module here")
    parser.add_argument("--markdown", action="store_true", help="Markdown tables")
    parser.add_argument("--channels", action="store_true", help="a table of channels per module")
    parser.add_argument("--renderer", choices=["program", "adplay"], default="program",
                        help="the program's own renderer (48 kHz) or adplay's (49716 Hz)")
    parser.add_argument("--render-wav", dest="tool", default="build/zarox-render-wav",
                        help="the program's renderer, zarox-render-wav")
    args = parser.parse_args()
    args.kind = args.renderer
    if args.png:
        os.makedirs(args.png, exist_ok=True)
    figs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for spec in args.modules:
            path, _, role_text = spec.partition(":")
            figs.append(analyse(path, parse_roles(role_text), args.png, pool, args))
    print("Rendered by %s.\n" % ("zarox-render-wav (the program's path, Nuked OPL3 to 48 kHz)"
                                  if args.kind == "program" else "adplay, Nuked OPL3 at 49716 Hz"))
    head = ["tune", "ticks", "max jump", "by (muted→left)", "lead dBFS", "bass dBFS", "lead-bass dB",
            "lead-bass 400 ms", "<100 Hz", "100-300", "300-1k", "1-4k", "4-8k", "8-22k", "RMS dBFS",
            "quiet 400 ms", "holes", "centroid Hz", "unique ch", "unique 16r"]
    rows = []
    for f in figs:
        rows.append([f["name"], str(f["ticks"]), str(f["max_jump"]), by_channel(f), "%.1f" % f["lead"],
                     "%.1f" % f["bass"], "%+.1f" % (f["lead"] - f["bass"]),
                     "%+.1f" % (f["lead400"] - f["bass400"])] +
                    ["%.0f %%" % (100 * s) for s in f["bands"]] +
                    ["%.1f" % f["rms"], "%.1f" % f["quiet400"], str(f["holes"]),
                     "%.0f" % f["centroid"], "%.0f %%" % (100 * f["unique"]),
                     "%.0f %%" % (100 * f["unique_whole"])])
    table(head, rows, args.markdown)
    for f in figs:
        if f["ticks"]:
            print("\n%s: ticks at %s s" % (f["name"], spans(f["tick_times"])))
        if f["holes"]:
            print("%s: holes at %s s" % (f["name"], spans(f["hole_times"], 0.5)))
    if args.channels:
        for f in figs:
            print("\n%s, per channel:\n" % f["name"])
            head = ["channel"] + [str(c) for c in range(1, 10)]
            rows = [["solo dBFS"] + ["%.1f" % v for v in f["solo"]],
                    ["solo 400 ms"] + ["%.1f" % v for v in f["solo400"]],
                    ["ticks alone"] + [str(v) for v in f["solo_ticks"]],
                    ["ticks without it"] + [str(v) for v in f["mute_ticks"]]]
            table(head, rows, args.markdown)
    return 0


if __name__ == "__main__":
    sys.exit(main())
