#!/usr/bin/env python3
"""Runs benchmark commands in alternating rounds and reads the figures back.

Why rounds: the machine these scripts run on has two cores and is often busy with builds, so
load comes and goes within a benchmark. Timing all runs of one command, then all runs of the
next, lets a burst of load land on one command and not the other, and the ratio between them
drifts with it. Here every round runs each command once, in an order that rotates from round
to round (no command always goes first, right after a slow one, ...), and the ratio of two
commands is taken within each round, then its median over the rounds: a load change between
rounds moves both sides of a round's ratio alike.

Each timed run is time.perf_counter around starting `sh -c COMMAND` (standard output to
/dev/null) and waiting for it: times include starting the shell, a millisecond or a few on a
busy machine, the same for every command. The warm-up runs (at least one per command) go
through /usr/bin/time instead, for each command's peak resident memory: a child started from
this Python process would report Python's own 15 MiB as its floor, as the kernel carries the
parent's high-water mark across exec, while /usr/bin/time is small; keeping it out of the timed
runs keeps its start-up out of the times.

  rounds.py run [--rounds N] [--warmup W>=1] [--json FILE] [--ref NAME] [--quiet]
                [-p PREPARE] -n NAME COMMAND [[-p PREPARE] -n NAME COMMAND ...]
      -p gives a command run (untimed) before each run of the command that follows it, e.g.
      laying a fresh copy of what the timed command consumes. Prints a table to standard
      error (with --ref: every command's per-round ratio to that one); --json keeps the runs.
  rounds.py table FILE [--ref NAME]     prints the table of a kept run again
  rounds.py peak COMMAND                prints one run's peak resident memory in KiB

As a module (the scripts' report snippets import it; bench/lib.sh puts bench/ on PYTHONPATH):
  r = rounds.load(FILE)
  r.median("brimlock"), r.peak_mib("brimlock"), r.ratio("brimlock", "du -sb"),
  r.ratio_text("brimlock", "du -sb") -> "1.23 (rounds 1.18-1.30)", rounds.ms(seconds)
"""

import atexit
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


# ---------------------------------------------------------------- running

TIME = "/usr/bin/time"


class _Runner:
    def __init__(self):
        # Standard error goes to a file, not a pipe nobody reads, so that a failing command's
        # message can be shown; it is emptied before each run.
        self.err = tempfile.TemporaryFile()
        fd, self.peak_file = tempfile.mkstemp(prefix="rounds-peak-")
        os.close(fd)
        atexit.register(os.unlink, self.peak_file)

    def _spawn(self, name, argv, cmd):
        self.err.seek(0)
        self.err.truncate()
        start = time.perf_counter()
        code = subprocess.call(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=self.err)
        elapsed = time.perf_counter() - start
        if code != 0:
            self.err.seek(0)
            message = self.err.read().decode(errors="replace").strip()
            raise SystemExit(f"rounds: '{name}' failed (exit {code}): {cmd}\n{message[-2000:]}")
        return elapsed

    def run(self, name, cmd):
        """One timed run: seconds."""
        return self._spawn(name, ["sh", "-c", cmd], cmd)

    def peak(self, name, cmd):
        """One run for its peak resident memory: KiB."""
        if not os.access(TIME, os.X_OK):
            raise SystemExit(f"rounds: {TIME} is missing (Debian's package time)")
        self._spawn(name, [TIME, "-f", "%M", "-o", self.peak_file, "sh", "-c", cmd], cmd)
        with open(self.peak_file) as f:
            return int(f.read().split()[-1])

    def prepare(self, name, cmd):
        if cmd and subprocess.run(["sh", "-c", cmd], stdin=subprocess.DEVNULL).returncode != 0:
            raise SystemExit(f"rounds: preparing '{name}' failed: {cmd}")


def _loadavg():
    try:
        with open("/proc/loadavg") as f:
            return float(f.read().split()[0])
    except OSError:
        return None


def run_rounds(commands, rounds, warmup, progress=True):
    """commands: list of (name, command, prepare or None). Returns the result as a dict."""
    names = [c[0] for c in commands]
    if len(set(names)) != len(names):
        raise SystemExit("rounds: command names must differ")
    runner = _Runner()
    k = len(commands)
    # Warm-up: the caches filled and the programs paged in before anything counts; these runs
    # give the peak memory.
    peaks = {n: [] for n in names}
    for w in range(max(warmup, 1)):
        for i in range(k):
            name, cmd, prep = commands[(w + i) % k]
            runner.prepare(name, prep)
            peaks[name].append(runner.peak(name, cmd))
    times = {n: [] for n in names}
    orders, loads = [], []
    for r in range(rounds):
        order = [commands[(r + i) % k] for i in range(k)]
        loads.append(_loadavg())
        for name, cmd, prep in order:
            runner.prepare(name, prep)
            times[name].append(runner.run(name, cmd))
        orders.append([c[0] for c in order])
        if progress:
            line = ", ".join(f"{n} {ms(times[n][-1])}" for n in names)
            print(f"  round {r + 1}/{rounds} (load {loads[-1]}): {line}", file=sys.stderr, flush=True)
    return {
        "rounds": rounds,
        "warmup": warmup,
        "commands": [
            {"name": n, "command": c, "prepare": p, "times": times[n], "peak_kib": peaks[n],
             "median": statistics.median(times[n]), "mean": statistics.fmean(times[n]),
             "min": min(times[n]), "max": max(times[n])}
            for n, c, p in commands
        ],
        "order": orders,
        "load": loads,
    }


# ---------------------------------------------------------------- reading

def ms(seconds):
    """Milliseconds, as the reports print them."""
    return f"{seconds * 1000:.0f} ms" if seconds >= 0.0095 else f"{seconds * 1000:.1f} ms"


def _quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


class Results:
    def __init__(self, data):
        self.data = data
        self.by_name = {c["name"]: c for c in data["commands"]}
        self.names = [c["name"] for c in data["commands"]]
        self.rounds = data["rounds"]

    def __contains__(self, name):
        return name in self.by_name

    def times(self, name):
        return self.by_name[name]["times"]

    def median(self, name):
        return statistics.median(self.times(name))

    def peak_kib(self, name):
        """The largest peak resident memory of the command's warm-up runs."""
        return max(self.by_name[name]["peak_kib"])

    def peak_mib(self, name):
        return self.peak_kib(name) / 1024

    def round_ratios(self, a, b):
        return [x / y for x, y in zip(self.times(a), self.times(b))]

    def ratio(self, a, b):
        """The median over the rounds of a's time / b's time in the same round."""
        return statistics.median(self.round_ratios(a, b))

    def ratio_range(self, a, b):
        """The quartiles of the per-round ratios: how far load moved them."""
        return _quartiles(self.round_ratios(a, b))

    def ratio_text(self, a, b):
        lo, hi = self.ratio_range(a, b)
        return f"{self.ratio(a, b):.2f} (rounds {lo:.2f}-{hi:.2f})"

    def fastest(self, names):
        return min(names, key=self.median)

    def load_text(self):
        loads = [x for x in self.data.get("load", []) if x is not None]
        return f"load {min(loads):.1f}-{max(loads):.1f}" if loads else "load unknown"

    def table(self, ref=None):
        width = max(len(n) for n in self.names)
        head = f"{'command':<{width}}  {'median':>9} {'min':>9} {'max':>9} {'peak':>10}"
        if ref:
            head += f"   ratio to {ref} (median of the rounds' ratios, quartiles)"
        lines = [f"{self.rounds} alternating rounds after {self.data['warmup']} warm-up "
                 f"round(s) (peak memory from those), {self.load_text()}", head]
        for n in self.names:
            line = (f"{n:<{width}}  {ms(self.median(n)):>9} {ms(min(self.times(n))):>9} "
                    f"{ms(max(self.times(n))):>9} {self.peak_mib(n):>6.1f} MiB")
            if ref and n != ref:
                line += f"   {self.ratio_text(n, ref)}"
            lines.append(line)
        return "\n".join(lines)


def load(path):
    with open(path) as f:
        return Results(json.load(f))


# ---------------------------------------------------------------- command line

def _parse_run(argv):
    opts = {"rounds": 10, "warmup": 2, "json": None, "ref": None, "quiet": False}
    commands, prepare, i = [], None, 0
    while i < len(argv):
        a = argv[i]
        if a in ("--rounds", "--warmup"):
            opts[a[2:]] = int(argv[i + 1])
            i += 2
        elif a in ("--json", "--ref"):
            opts[a[2:]] = argv[i + 1]
            i += 2
        elif a == "--quiet":
            opts["quiet"] = True
            i += 1
        elif a == "-p":
            prepare = argv[i + 1]
            i += 2
        elif a == "-n":
            commands.append((argv[i + 1], argv[i + 2], prepare))
            prepare = None
            i += 3
        else:
            raise SystemExit(f"rounds: unknown argument {a!r}\n{__doc__}")
    if not commands or opts["rounds"] < 1 or opts["warmup"] < 1:
        raise SystemExit(__doc__)
    if opts["ref"] and opts["ref"] not in [c[0] for c in commands]:
        raise SystemExit(f"rounds: --ref {opts['ref']!r} names no command")
    return opts, commands


def main(argv):
    if len(argv) >= 1 and argv[0] == "run":
        opts, commands = _parse_run(argv[1:])
        data = run_rounds(commands, opts["rounds"], opts["warmup"], progress=not opts["quiet"])
        if opts["json"]:
            with open(opts["json"], "w") as f:
                json.dump(data, f, indent=1)
        print(Results(data).table(opts["ref"]), file=sys.stderr)
    elif len(argv) >= 2 and argv[0] == "table":
        ref = argv[3] if len(argv) >= 4 and argv[2] == "--ref" else None
        print(load(argv[1]).table(ref))
    elif len(argv) == 2 and argv[0] == "peak":
        print(_Runner().peak("peak", argv[1]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
