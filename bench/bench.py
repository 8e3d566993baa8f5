"""Prints the speed and memory figures of the module on seeded workloads.

Every figure is the median of several runs, and every ratio compares two
figures measured in this one run, so the table holds on a noisy machine.
"""

import gc
import statistics
import subprocess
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


class Rows(list[list[str]]):
    """A list subclass: its conversion takes the binding's general path."""
MOTIF = Pattern(list(MOTIFS[0]), {}, set(), 0)


def medians(actions: dict[str, Callable[[], object]], runs: int) -> dict[str, float]:
    """Median seconds of each action, timed round-robin so that a slow spell
    of the machine weighs on every action alike."""
    times: dict[str, list[float]] = {name: [] for name in actions}
    for _ in range(runs):
        for name, action in actions.items():
            gc.collect()
            started = time.perf_counter()
            action()
            times[name].append(time.perf_counter() - started)
    return {name: statistics.median(values) for name, values in times.items()}


PEAK_SCRIPT = """
import gc, sys
sys.path[:0] = {path!r}
from bench import WORKLOADS
workload = WORKLOADS[{index}]
database = workload.database()
miner = workload.miner()

def status(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith(field))

gc.collect()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak restarts from the current size
before = status("VmRSS:")
patterns = miner.mine(database)
print(status("VmHWM:") - before)
"""


def peak_mine_bytes(index: int) -> int:
    """How far a first `mine` call raises the peak resident size of a fresh process."""
    script = PEAK_SCRIPT.format(path=sys.path, index=index)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    return int(done.stdout)


def native_database_bytes(database: list[list[str]]) -> int:
    # A vector per sequence plus its heap block.
    return sum(24 + 16 + len(s) for s in database) + 24


def pattern_bytes(patterns: list[Pattern]) -> int:
    # Symbols, one map node and bucket per entry, one set node per candidate.
    return sum(
        16 + len(p.pattern) + 48 * len(p.projection) + 32 * len(p.candidates) for p in patterns
    )


def row(label: str, seconds: float, *ratios: str) -> None:
    print(f"  {label:<34}{seconds * 1000:>10.1f} ms  " + "  ".join(ratios))


def run(index: int, workload: Workload, runs: int) -> None:
    database = workload.database()
    general = Rows(database)
    miner = workload.miner()
    print(f"{workload.name}: {workload.sequences} x {workload.length}, alpha {workload.alpha}")
    actions: dict[str, Callable[[], object]] = {
        "join floor": lambda: ["".join(s) for s in database],
        "conversion": lambda: miner.project_soft(database, EMPTY, 0.0),
        "general conversion": lambda: miner.project_soft(general, EMPTY, 0.0),
        "mine": lambda: miner.mine(database),
    }
    if workload.locate:
        actions["project"] = lambda: miner.project(database, MOTIF)
        actions["project_soft"] = lambda: miner.project_soft(database, MOTIF, 0.5)
    seconds = medians(actions, runs)
    join, convert = seconds["join floor"], seconds["conversion"]
    row("join floor", join)
    general = seconds["general conversion"]
    row("conversion", convert, f"conversion/join {convert / join:.2f}x")
    row("general conversion", general, f"general/join {general / join:.2f}x")
    for name in ("mine", "project", "project_soft"):
        if name in seconds:
            row(
                name,
                seconds[name],
                f"{name}/conversion {seconds[name] / convert:.2f}x",
                f"{name}/general conversion {seconds[name] / general:.2f}x",
            )
    peak = peak_mine_bytes(index)
    base = native_database_bytes(database) + pattern_bytes(miner.mine(database))
    print(
        f"  {'peak memory of mine':<34}{peak / 2**20:>10.1f} MiB  "
        f"native database + results {base / 2**20:.1f} MiB, ratio {peak / base:.2f}x"
    )


def scaling(workload: Workload, runs: int) -> None:
    print(f"Scaling of mine on {workload.name}")
    databases = {scale: workload.database(scale) for scale in (1, 2, 4)}
    miner = workload.miner()
    seconds = medians(
        {str(scale): lambda db=db: miner.mine(db) for scale, db in databases.items()}, runs
    )
    for scale in (1, 2, 4):
        growth = f"{seconds[str(scale)] / seconds[str(scale // 2)]:.2f}x the previous" if scale > 1 else ""
        row(f"{scale}x ({len(databases[scale])} sequences)", seconds[str(scale)], growth)


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    for index, workload in enumerate(WORKLOADS):
        run(index, workload, runs)
    scaling(WORKLOADS[0], runs)


if __name__ == "__main__":
    main()
