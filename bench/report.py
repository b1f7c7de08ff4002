"""What `make bench` prints: each interpreter's table of figures with the verdicts of their
targets, and at the end the targets missed. Each row's printer returns the misses it found."""

from __future__ import annotations

from typing import Mapping, Optional, Sequence

from figures import load as load_averages
from figures import machine as machine_line
from figures import spaced
from timing import ROUNDS, SLOW_ROUNDS, SLOW_RUN_NS

# {engine: ns per operation} of one operation; a target: its kind and its limit.
Figures = Mapping[str, float]
Target = tuple[str, float]


def judge(figures: Figures, target: Target) -> tuple[str, float, bool, float]:
    """(what the target says, the figure it judges, whether it holds, how far off it is)."""
    kind, limit = target
    vexilo = figures["vexilo"]
    if kind == "faster":
        measured = figures["pure"] / vexilo
        return f"pure/vexilo >= {limit}", measured, measured >= limit, limit / measured
    if kind == "seconds":
        measured = vexilo / 1e9
        text = f"vexilo <= {limit} s"
    elif kind == "read":
        measured = vexilo / figures["pure"]
        text = f"vexilo/pure <= {limit}"
    elif kind == "ns":
        measured = vexilo
        text = f"vexilo <= {spaced(limit)} ns"
    else:
        measured = vexilo / figures[kind]
        text = f"vexilo/{kind} <= {limit}"
    return text, measured, measured <= limit, measured / limit


def ns(value: Optional[float]) -> str:
    if value is None:
        return "-"
    return f"{value:.1f}" if value < 100 else spaced(value)


def ratio(value: Optional[float]) -> str:
    if value is None:
        return "-"
    return f"{value:.3g}" if value < 1000 else spaced(value)


def verdict_text(text: str, measured: float, holds: bool) -> str:
    return f"{text}: {ratio(measured)} {'pass' if holds else 'FAIL'}"


def missed(where: str, label: str, text: str, measured: float, off: float) -> str:
    return f"{where}: {label}: {text}, is {ratio(measured)} ({off:.2f}x off)"


def machine() -> None:
    """Prints what the figures were measured on: figures of two machines are not comparable."""
    print(f"Machine: {machine_line()}")
    load()


def load() -> None:
    print("Load average (1, 5, 15 min): " + " ".join(f"{v:.2f}" for v in load_averages()))


def heading(name: str, cores: Sequence[int], processes: int) -> None:
    print(
        f"\n{name}: ns per operation, the best of {processes} processes, each pinned to one core "
        f"(cores {', '.join(map(str, cores))}), of {ROUNDS + 1} runs in each "
        f"({SLOW_ROUNDS + 1} for runs over {SLOW_RUN_NS / 1e9:g} s), each round over every row"
    )
    header = (
        f"{'operation':32} {'vexilo':>14} {'pure':>14} {'floor':>12} "
        f"{'vex/pure':>9} {'vex/floor':>9}  target"
    )
    print(header)
    print("-" * (len(header) + 34))


def operation_row(name: str, label: str, figures: Figures, target: Optional[Target]) -> list[str]:
    """The row of one operation timed on the interpreter `name`, judged by `target` if any."""
    vexilo_ns, pure_ns, floor_ns = (figures.get(k) for k in ("vexilo", "pure", "floor"))
    versus_pure = vexilo_ns / pure_ns if vexilo_ns and pure_ns else None
    versus_floor = vexilo_ns / floor_ns if vexilo_ns and floor_ns else None
    line = (
        f"{label:32} {ns(vexilo_ns):>14} {ns(pure_ns):>14} {ns(floor_ns):>12} "
        f"{ratio(versus_pure):>9} {ratio(versus_floor):>9}"
    )
    misses: list[str] = []
    if target is not None:
        text, measured, holds, off = judge(figures, target)
        line += "  " + verdict_text(text, measured, holds)
        if not holds:
            misses.append(missed(name, label, text, measured, off))
    print(line, flush=True)
    return misses


def grids_row(
    name: str, label: str, rss: Mapping[str, float], grid_bytes: int, limit: float, counted: bool
) -> list[str]:
    """The peak RSS of building one large puzzle against the bytes of its grids; a miss counts
    only if `counted`."""
    above = (rss["peak_kib"] - rss["baseline_kib"]) * 1024
    measured = above / grid_bytes
    text = f"RSS/grids <= {limit}"
    holds = measured <= limit
    print(
        f"{label}: {above / 2**20:.1f} MiB above the baseline for "
        f"{grid_bytes / 2**20:.0f} MiB of grids (built in {rss['seconds']:.1f} s)  "
        + verdict_text(text, measured, holds)
    )
    if holds or not counted:
        return []
    return [missed(name, label, text, measured, measured / limit)]


def churn_rows(
    name: str,
    count: int,
    churns: Mapping[str, Mapping[str, Mapping[str, float]]],
    labels: Mapping[str, str],
    limit: float,
) -> list[str]:
    """The peak RSS of each loop of `count` small puzzles (labelled by `labels`), vexilo's
    against plain Python's."""
    if churns:
        print(f"Peak RSS of {spaced(count)} puzzles made and dropped (MiB)")
    misses: list[str] = []
    for loop, figures in churns.items():
        vexilo_peak, pure_peak = (figures[k]["peak_kib"] / 1024 for k in ("vexilo", "pure"))
        measured = vexilo_peak / pure_peak
        text = f"vexilo/pure <= {limit}"
        holds = measured <= limit
        label = labels[loop]
        baseline = figures["vexilo"]["baseline_kib"] / 1024
        print(
            f"  {label:52} vexilo {vexilo_peak:6.0f}  pure {pure_peak:6.0f}  "
            f"(baseline {baseline:.0f})  " + verdict_text(text, measured, holds)
        )
        if not holds:
            off = measured / limit
            misses.append(missed(name, f"peak RSS, {label}", text, measured, off))
    return misses


def summary(misses: Sequence[str], crashed: Sequence[str]) -> None:
    print("\nTargets missed:" if misses else "\nEvery target met.")
    for miss in misses:
        print(f"  {miss}")
    for crash in crashed:
        print(f"CRASHED: {crash}")
