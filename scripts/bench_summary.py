#!/usr/bin/env python3
"""Prints the figures of a benchmark sitting (scripts/bench.sh): one line per benchmark with
every counter, the busy threads and the load of its run; for a benchmark run several times,
the median of its runs' ratios, their range, the middle half of the runs, and how many runs
met the goals (--goal for the wall-time ratio, --cpu-goal for the CPU ratio).

Usage: bench_summary.py RESULT.json... [--goal NAME=LIMIT ...] [--cpu-goal NAME=LIMIT ...]
"""
import json
import statistics
import sys


def number(value):
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.3g}"


def counters(run):
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
            "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
            "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label"}
    return {k: v for k, v in run.items() if k not in skip and isinstance(v, (int, float))}


def spread(values):
    """The runs' median, range and middle half (the 25th to 75th percentile)."""
    ordered = sorted(values)
    if len(ordered) >= 4:
        quarters = statistics.quantiles(ordered, n=4)
        middle = f"; middle half {number(quarters[0])}-{number(quarters[2])}"
    else:
        middle = ""
    return f"{number(statistics.median(ordered))} (runs {number(ordered[0])}-{number(ordered[-1])}{middle})"


def met(values, name, goals):
    line = ""
    for goal, limit in goals.items():
        if goal in name:
            line += f"; {sum(1 for v in values if v <= limit)} of {len(values)} runs <= {limit}"
    return line


def main(argv):
    goals, cpu_goals = {}, {}
    files = []
    args = iter(argv)
    for arg in args:
        if arg in ("--goal", "--cpu-goal"):
            name, limit = next(args).split("=")
            (goals if arg == "--goal" else cpu_goals)[name] = float(limit)
        else:
            files.append(arg)
    for path in files:
        with open(path) as f:
            data = json.load(f)
        context = data.get("context", {})
        print(f"== {path}: busy threads {context.get('busy_threads', '0')}, "
              f"load at start {number(context.get('load_avg', [0])[0])}")
        runs = {}
        for run in data.get("benchmarks", []):
            if run.get("run_type") == "aggregate":
                continue
            runs.setdefault(run["run_name"], []).append(run)
        for name, group in runs.items():
            failed = [r for r in group if r.get("error_occurred")]
            if failed:
                print(f"  {name}: FAILED ({failed[0].get('error_message', '')})")
                continue
            if len(group) == 1:
                run = group[0]
                values = counters(run)
                line = " ".join(f"{k}={number(v)}" for k, v in sorted(values.items()))
                if "ratio" not in values:  # no anchor of its own: its times, per iteration
                    unit = run.get("time_unit", "ns")
                    line = f"time={number(run['real_time'])} {unit} cpu={number(run['cpu_time'])} {unit} " + line
                print(f"  {name}: {line}")
                continue
            ratios = [r["ratio"] for r in group if "ratio" in r]
            cpu = [r["cpu_ratio"] for r in group if "cpu_ratio" in r]
            loads = [r["load"] for r in group if "load" in r]
            line = f"  {name}: {len(group)} runs"
            if ratios:
                line += f"; ratio median of runs {spread(ratios)}" + met(ratios, name, goals)
            if cpu:
                line += f"; cpu ratio median of runs {spread(cpu)}" + met(cpu, name, cpu_goals)
            if loads:
                line += f"; load {number(min(loads))}-{number(max(loads))}"
            print(line)
            medians = {k: statistics.median(r[k] for r in group if k in r) for k in counters(group[0])}
            print("    medians of runs: " + " ".join(f"{k}={number(v)}" for k, v in sorted(medians.items())))


if __name__ == "__main__":
    main(sys.argv[1:])
