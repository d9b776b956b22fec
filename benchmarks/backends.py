#!/usr/bin/env python3
"""Side-by-side figures of the toolkit's xcb back end and of cosmosdl (X11-host and Windows-host
builds) on one X server, printed as one table with the ratios. Run by scripts/bench.

Every figure runs the back ends in turn, several rounds, so that the machine's load falls on all
of them alike; a figure is the median of its rounds, shown with its spread (smallest to largest
round, relative to the median). Ratios are taken of the medians.

    backends.py PROGRAM [--rounds N] [--seconds S] [--churn-seconds S] [--startups N]

PROGRAM is the build's benchmarks/bench_backends.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

BACKENDS = [
    ("xcb", {"QT_QPA_PLATFORM": "xcb"}),
    ("cosmosdl", {"QT_QPA_PLATFORM": "cosmosdl"}),
    ("cosmosdl, Windows host", {"QT_QPA_PLATFORM": "cosmosdl", "COSMO_HOSTOS": "windows"}),
]


def environment(extra):
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "COSMO_HOSTOS"):
        env.pop(name, None)
    env["QT_QPA_UPDATE_IDLE_TIME"] = "0"
    # The Windows-host build caches its SDL library under TEMP.
    env.setdefault("TEMP", tempfile.gettempdir())
    env.update(extra)
    return env


def run(program, args, extra):
    """One process: its printed fields, its wall time in seconds and its peak resident KiB."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen([program] + args, env=environment(extra),
                                   stdout=subprocess.PIPE, stderr=err)
        out = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        process.stdout.close()
        if process.returncode != 0:
            err.seek(0)
            sys.exit("%s %s with %s failed (%d):\n%s" % (
                program, " ".join(args), extra, process.returncode,
                err.read().decode(errors="replace")))
    fields = out.decode().split()
    values = {fields[i]: fields[i + 1] for i in range(0, len(fields) - 1, 2)}
    return values, wall, usage.ru_maxrss


class Figure:
    def __init__(self, name, unit, higher_is_better):
        self.name = name
        self.unit = unit
        self.higher_is_better = higher_is_better
        self.samples = {backend: [] for backend, _ in BACKENDS}

    def median(self, backend):
        return statistics.median(self.samples[backend])

    def spread(self, backend):
        values = self.samples[backend]
        middle = self.median(backend)
        if len(values) < 2 or middle == 0:
            return 0.0
        return (max(values) - min(values)) / middle


def number(value):
    if abs(value) >= 100:
        return "{:,.0f}".format(value)
    return "{:,.1f}".format(value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=4)
    parser.add_argument("--churn-seconds", type=float, default=10)
    parser.add_argument("--startups", type=int, default=20)
    options = parser.parse_args()
    program = options.program

    small = Figure("full repaints per second, 520x150", "1/s", True)
    large = Figure("full repaints per second, 1920x1080", "1/s", True)
    memory = Figure("peak memory of a 1920x1080 run", "MiB", False)
    startup = Figure("start-up to first frame and exit, mean of %d" % options.startups, "ms", False)
    rounds = Figure("window open/close rounds per second (churn)", "1/s", True)
    growth = Figure("memory growth during the churn run", "MiB", False)
    figures = [small, large, startup, memory, rounds, growth]

    seconds = str(options.seconds)
    for _ in range(options.rounds):
        for backend, extra in BACKENDS:
            values, _, _ = run(program, ["repaint", "520", "150", seconds], extra)
            small.samples[backend].append(float(values["fps"]))
            values, _, peak = run(program, ["repaint", "1920", "1080", seconds], extra)
            if values["size"] != "1920x1080":
                sys.exit("%s: the window came out %s" % (backend, values["size"]))
            large.samples[backend].append(float(values["fps"]))
            memory.samples[backend].append(peak / 1024)
        for backend, extra in BACKENDS:
            walls = [run(program, ["startup"], extra)[1] for _ in range(options.startups)]
            startup.samples[backend].append(1000 * statistics.mean(walls))
        for backend, extra in BACKENDS:
            values, _, _ = run(program, ["churn", str(options.churn_seconds)], extra)
            rounds.samples[backend].append(int(values["rounds"]) / float(values["seconds"]))
            growth.samples[backend].append((int(values["end"]) - int(values["warm"])) / 1024)

    names = [backend for backend, _ in BACKENDS]
    header = ["figure", names[0], names[1], "ratio", names[2], "ratio", "Windows/X11 host"]
    rows = []
    for figure in figures:
        cells = [figure.name + " (" + figure.unit + ")"]
        base = figure.median(names[0])
        x11 = figure.median(names[1])
        for index, backend in enumerate(names):
            value = figure.median(backend)
            cells.append("%s ±%.0f%%" % (number(value), 50 * figure.spread(backend)))
            if index > 0:
                ratio = value / base if base else float("nan")
                cells.append("%.2f" % ratio if figure is not growth else "-")
        windows = figure.median(names[2])
        cells.append("%.2f" % (windows / x11) if x11 and figure is not growth else "-")
        rows.append(cells)
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]
    line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    print("Medians of %d rounds, ± half the spread between the smallest and largest round; "
          "ratios are cosmosdl / xcb (higher is better for rates, lower for times and memory)."
          % options.rounds)


if __name__ == "__main__":
    main()
