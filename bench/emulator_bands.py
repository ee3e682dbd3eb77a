#!/usr/bin/python3
"""How far the lighter emulator (ZAROX_OPL=woody) is from the program's chip (Nuked OPL3 at
49716 Hz through libsoxr), both through the program's tune player, on one module rendered for
120 s at 48 kHz:

  loudness per tick   mean |difference| of the level of each replay tick (1/18.2 s), in dB,
                      ticks below -70 dB in both left out
  1/3-octave bands    mean |difference| of the band levels (25 Hz .. 20 kHz) of 4096-point
                      Hann-windowed spectra, over bands and frames, bands below -90 dB in
                      both left out

usage: emulator_bands.py BUILD_DIR [module.hsc]   (needs numpy)
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000
SECONDS = 120


def read_wav(path, channels):
    data = np.fromfile(path, dtype="<i2", offset=44).astype(np.float64) / 32768
    return data[::channels][: RATE * SECONDS]


def tick_levels(x):
    edges = [t * RATE * 10 // 182 for t in range(int(SECONDS * 18.2))]
    return np.array([10 * np.log10(np.mean(x[a:b] ** 2) + 1e-12)
                     for a, b in zip(edges, edges[1:]) if b <= len(x)])


def band_levels(x):
    n = 4096
    window = np.hanning(n)
    frames = np.lib.stride_tricks.sliding_window_view(x, n)[::n]
    power = np.abs(np.fft.rfft(frames * window, axis=1)) ** 2 / np.sum(window ** 2) / n
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    centres = 1000 * 2.0 ** (np.arange(-16, 14) / 3)  # 25 Hz .. 20 kHz
    levels = []
    for c in centres:
        band = (freqs >= c / 2 ** (1 / 6)) & (freqs < c * 2 ** (1 / 6))
        levels.append(10 * np.log10(power[:, band].sum(axis=1) + 1e-15))
    return np.array(levels).T


def deviation(a, b, floor):
    keep = (a > floor) | (b > floor)
    return float(np.mean(np.abs(a - b)[keep]))


def main():
    build = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    module = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        here, "..", "..", "shared", "testdata", "SMKEREM.HSC")
    render = os.path.join(build, "zarox-render-wav")
    with tempfile.TemporaryDirectory() as work:
        out = {}
        for name, env in (("nuked", {}), ("woody", {"ZAROX_OPL": "woody"})):
            path = os.path.join(work, name + ".wav")
            subprocess.run([render, module, path, str(SECONDS)], check=True,
                           env=dict(os.environ, **env))
            out[name] = read_wav(path, 1)
    length = min(len(v) for v in out.values())
    ref_ticks = tick_levels(out["nuked"][:length])
    ref_bands = band_levels(out["nuked"][:length])
    print(f"module: {module}, {length / RATE:.1f} s at {RATE} Hz; against Nuked OPL3 at 49716 Hz"
          " through libsoxr (the program's chip)")
    print(f"{'':36} {'loudness per tick':>18} {'1/3-octave bands':>17}")
    for name, label in (("woody", "Woody (ZAROX_OPL=woody)"),):
        ticks = deviation(tick_levels(out[name][:length]), ref_ticks, -70)
        bands = deviation(band_levels(out[name][:length]), ref_bands, -90)
        print(f"{label:36} {ticks:15.2f} dB {bands:14.2f} dB")


if __name__ == "__main__":
    main()
