#!/usr/bin/env python3
"""Reads the benchmarks' JSON output and prints one table: benchmark, figure,
goal, the baseline measured in the same run, and the ratio to it."""
import json
import sys
from pathlib import Path

UNIT = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(folder):
    runs = {}
    for path in sorted(Path(folder).glob("*.json")):
        for b in json.loads(path.read_text()).get("benchmarks", []):
            runs[b["name"]] = b
    return runs


def find(runs, prefix):
    for name, b in runs.items():
        if name == prefix or name.startswith(prefix + "/"):
            return b
    return None


def micros(b, field="real_time"):
    return b[field] * UNIT[b.get("time_unit", "ns")]


def fmt_us(us):
    if us is None:
        return "—"
    if us < 1:
        return f"{us * 1000:.0f} ns"
    if us < 1000:
        return f"{us:.1f} µs"
    return f"{us / 1000:.0f} ms"


def main(folder):
    runs = load(folder)
    rows = []

    def row(name, figure, goal, baseline="—", ratio="—"):
        rows.append((name, figure, goal, baseline, ratio))

    tick10 = find(runs, "BM_ReplayTickWhileASceneTicks/10")
    tick100k = find(runs, "BM_ReplayTickWhileASceneTicks/100000")
    if tick10 and tick100k:
        a, b = micros(tick10, "cpu_time"), micros(tick100k, "cpu_time")
        row("Replay tick while a scene plays, 10 scenes", fmt_us(a), "< 1 µs")
        row("Replay tick while a scene plays, 100,000 scenes", fmt_us(b),
            "< 1 µs, as with 10", f"{fmt_us(a)} (10 scenes)", f"{b / a:.2f}")

    download = find(runs, "HostVsCurl")
    if download:
        row("50 MB replay through the host's HTTP facility", f"{download['host_ms']:.0f} ms",
            "≤ 1.10 × curl", f"{download['curl_ms']:.0f} ms (curl tool)",
            f"{download['host_over_curl']:.2f}")

    raw = find(runs, "BM_RawTcpEcho")
    for prefix, label in (("BM_ProbeRoundTripDirect", "Probe round trip"),
                          ("BM_ProbeRoundTrip", "Probe round trip, WebSocket++ client")):
        probe = find(runs, prefix)
        if probe and raw:
            for key, what in (("median_us", "median"), ("p99_us", "99th percentile")):
                # The goal is the plugin's; the test client's own hand-offs
                # only show for comparison.
                goal = "≤ 2 × raw TCP" if key == "median_us" and label == "Probe round trip" else "—"
                row(f"{label}, {what}", fmt_us(probe[key]), goal,
                    f"{fmt_us(raw[key])} (raw TCP echo)", f"{probe[key] / raw[key]:.2f}")

    commands = find(runs, "BM_ReplayCommandsOneConnection")
    if commands:
        row("1,000 replay commands with 100 scenes, one connection",
            f"{fmt_us(micros(commands))} each",
            "no error, flat memory", "—",
            f"{commands['errors']:.0f} errors, RSS {commands['rss_growth_MB']:+.2f} MB")
    fifty = find(runs, "BM_FiftyConnectionsProbing")
    if fifty:
        row("50 connections probing at once", f"{fifty['probes_per_s']:.0f} probes/s",
            "no error, flat memory", "—",
            f"{fifty['errors']:.0f} errors, RSS {fifty['rss_growth_MB']:+.2f} MB")

    unload = find(runs, "BM_UnloadWithStubbornPeers")
    if unload:
        row("Unload with 50 clients, an idle socket and a peer that ignores the close",
            f"{unload['max_ms']:.0f} ms (slowest of 5)", "≤ 100 ms")
    shapes = [b for name, b in runs.items() if name.startswith("BM_WorstAcceptedMessage/")]
    if shapes:
        names = ["numbers", "smallest scenes", "one scene, many keys", "deepest nesting",
                 "ordinary scenes"]
        worst = max(shapes, key=lambda b: b["multiple"])
        wait = max(b["probe_wait_ms"] for b in shapes)
        slowest = max(b["parse_ms"] for b in shapes)
        kind = names[int(worst["name"].split("/")[1])]
        row(f"Worst accepted scene list message ({worst['message_MB']:.0f} MiB of {kind}; "
            f"worst of {len(shapes)} shapes)",
            f"peak RSS +{worst['peak_growth_MB']:.0f} MB = {worst['multiple']:.1f} × its size",
            "≤ 16 × its size, given back; probe on another connection < 100 ms",
            "—",
            f"parse ≤ {slowest:.0f} ms, probe waits ≤ {wait:.0f} ms, "
            f"RSS after +{worst['left_over_MB']:.1f} MB")

    draw = {n: find(runs, f"ReplayViewDrawingPass/{n}") for n in (5, 1000, 100000)}
    if all(draw.values()):
        base = micros(draw[5], "cpu_time")
        for n, b in draw.items():
            us = micros(b, "cpu_time")
            row(f"Drawing pass of the replay view, {n:,} scenes", fmt_us(us),
                "< 100 µs, flat", "—" if n == 5 else f"{fmt_us(base)} (5 scenes)",
                "—" if n == 5 else f"{us / base:.2f}")

    header = ("Benchmark", "Figure", "Goal", "Baseline (same run)", "Ratio")
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/release/bench")
