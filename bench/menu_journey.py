#!/usr/bin/env python3
"""Whole-program figures on a pty, with SDL's disk audio driver standing in for a sound card.

1. CPU while the program waits in the main menu with music playing, against the bare
   synthesis cost of the same tune through the same emulator, measured in the same run: in a
   tight loop (zarox-render-wav) and at the pace of a sound card (paced_synthesis_bench).
   Goal: at most 1.10 times the paced synthesis cost.
2. Peak memory (VmHWM) of the whole program during a journey through every entry of the main
   menu. Goal: at most 32 MB.

usage: menu_journey.py BUILD_DIR
"""
import os
import pty
import resource
import shutil
import subprocess
import sys
import tempfile
import json
import threading
import time

UP, DOWN, ENTER, ESC = b"\x1b[A", b"\x1b[B", b"\r", b"\x1b"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def start(build, workdir):
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor",
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(workdir, "audio.raw"))
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.execve(os.path.join(build, "zarox"), ["zarox"], env)
    # Size the pty to 80x25 and keep draining what the program writes.
    import fcntl, struct, termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    def drain():
        try:
            while os.read(fd, 65536):
                pass
        except OSError:
            pass
    threading.Thread(target=drain, daemon=True).start()
    return pid, fd


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = 30.0  # the span paced_synthesis_bench renders, after the same 2 s
    tune = os.path.join(build, "zrx-info.da1")
    with tempfile.TemporaryDirectory() as workdir:
        for n in range(1, 5):
            src = os.path.join(build, f"zrx-info.da{n}")
            if os.path.exists(src):
                shutil.copy(src, workdir)

        # The bare synthesis of the same length of the same tune.

        # The same span of the same tune through the same emulator without the program:
        # at the pace of a sound card (the fair baseline, since a core that works in short
        # bursts runs colder than one in a tight loop) and in a tight loop.
        result = subprocess.run([os.path.join(build, "paced_synthesis_bench"),
                                 "--benchmark_format=json"],
                                check=True, capture_output=True, text=True,
                                env=dict(os.environ, ZAROX_BENCH_TUNE=tune))
        runs = {b["name"].split("/")[1]: b["cpu_ms_per_music_s"]
                for b in json.loads(result.stdout)["benchmarks"]}
        paced_ms, tight_ms = runs["paced"], runs["tight_loop"]

        pid, fd = start(build, workdir)
        time.sleep(2.0)
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        menu = cpu1 - cpu0
        wall = t1 - t0

        # The journey: about page, member list, music menu with a tune switch, leave.
        steps = [ENTER, b"x", DOWN + DOWN + ENTER, b"q", DOWN * 3 + ENTER, DOWN + ENTER,
                 DOWN * 3 + ENTER, ESC, ESC]
        for keys in steps:
            os.write(fd, keys)
            time.sleep(1.5)
        peak = 0
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            try:
                peak = max(peak, peak_rss_kib(pid))
            except OSError:
                break
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.05)
        menu_ms = 1000 * menu / wall
        print(f"main menu with music: {menu_ms:.2f} ms CPU per second = {menu_ms / 10:.2f}% of one core")
        print(f"synthesis alone, paced like a sound card: {paced_ms:.2f} ms CPU per second")
        print(f"synthesis alone, tight loop: {tight_ms:.2f} ms CPU per second")
        print(f"ratio to paced synthesis: {menu_ms / paced_ms:.2f} (goal <= 1.10)")
        print(f"ratio to tight-loop synthesis: {menu_ms / tight_ms:.2f}")
        print(f"peak RSS during the journey: {peak / 1024:.1f} MiB (goal <= 32)")


if __name__ == "__main__":
    main()
