"""Prints the speed and memory figures of the module on seeded workloads.

Every figure is the median of several runs, and every ratio compares two
figures measured in this one run, so the table holds on a noisy machine.
"""

import gc
import statistics
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass

from quarn_miner.planted import planted_database

from _quarn_miner import Pattern, PatternMiner

MOTIFS = ["abcd", "dcab", "bdac"]


@dataclass
class Workload:
    name: str
    sequences: int
    length: int
    alpha: int
    min_size: int
    max_size: int
    duration: float
    k: int
    locate: bool = False

    def database(self, scale: int = 1) -> list[list[str]]:
        return planted_database(
            self.sequences * scale, self.length, self.alpha, MOTIFS, rate=0.3, seed=1
        )

    def miner(self) -> PatternMiner:
        return PatternMiner(
            self.alpha, self.min_size, self.max_size, self.duration, self.k, False
        )


WORKLOADS = [
    Workload("W1 SAX-like", 20_000, 100, 8, 2, 5, 1.5, 50, locate=True),
    Workload("W2 long", 500, 5_000, 20, 1, 4, 2.0, 50, locate=True),
    Workload("W3 many short", 200_000, 10, 26, 1, 3, 2.0, 20),
    Workload("W4 deep", 5_000, 100, 4, 3, 10, 1.3, 200),
]

EMPTY = Pattern([], {}, set(), 0)
MOTIF = Pattern(list(MOTIFS[0]), {}, set(), 0)


def median_seconds(action: Callable[[], object], runs: int) -> float:
    times = []
    for _ in range(runs):
        gc.collect()
        started = time.perf_counter()
        action()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def peak_rss_growth(action: Callable[[], object]) -> tuple[int, object]:
    """Bytes by which the peak resident size rose during `action`."""

    def status(field: str) -> int:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) * 1024
        raise RuntimeError(field)

    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak to the current size
    before = status("VmRSS:")
    result = action()
    return status("VmHWM:") - before, result


def native_database_bytes(database: list[list[str]]) -> int:
    return sum(24 + len(s) for s in database) + 24


def pattern_bytes(patterns: list[Pattern]) -> int:
    # Symbols, one map node per entry, one set node per candidate.
    return sum(
        len(p.pattern) + 40 * len(p.projection) + 24 * len(p.candidates) for p in patterns
    )


def row(label: str, seconds: float, *ratios: str) -> None:
    print(f"  {label:<34}{seconds * 1000:>10.1f} ms  " + "  ".join(ratios))


def run(workload: Workload, runs: int) -> None:
    database = workload.database()
    miner = workload.miner()
    print(f"{workload.name}: {workload.sequences} x {workload.length}, alpha {workload.alpha}")
    join = median_seconds(lambda: ["".join(s) for s in database], runs)
    convert = median_seconds(lambda: miner.project_soft(database, EMPTY, 0.0), runs)
    mine = median_seconds(lambda: miner.mine(database), runs)
    row("join floor", join)
    row("conversion", convert, f"conversion/join {convert / join:.2f}x")
    row("mine", mine, f"mine/conversion {mine / convert:.2f}x")
    if workload.locate:
        project = median_seconds(lambda: miner.project(database, MOTIF), runs)
        soft = median_seconds(lambda: miner.project_soft(database, MOTIF, 0.5), runs)
        row("project", project, f"project/conversion {project / convert:.2f}x")
        row("project_soft", soft, f"project_soft/conversion {soft / convert:.2f}x")
    peak, patterns = peak_rss_growth(lambda: miner.mine(database))
    assert isinstance(patterns, list)
    base = native_database_bytes(database) + pattern_bytes(patterns)
    print(
        f"  {'peak memory of mine':<34}{peak / 2**20:>10.1f} MiB  "
        f"native database + results {base / 2**20:.1f} MiB, ratio {peak / base:.2f}x"
    )


def scaling(workload: Workload, runs: int) -> None:
    print(f"Scaling of mine on {workload.name}")
    previous = None
    for scale in (1, 2, 4):
        database = workload.database(scale)
        seconds = median_seconds(lambda: workload.miner().mine(database), runs)
        growth = f"{seconds / previous:.2f}x the previous" if previous else ""
        row(f"{scale}x ({len(database)} sequences)", seconds, growth)
        previous = seconds


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    for workload in WORKLOADS:
        run(workload, runs)
    scaling(WORKLOADS[0], runs)


if __name__ == "__main__":
    main()
