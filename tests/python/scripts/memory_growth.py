"""Prints, as JSON, how much the resident size grows over CALLS (10,000 by
default) repetitions of each kind of work: each operation, property reads,
and conversions that fail after a good part of their argument is converted.

    python memory_growth.py [CALLS]
"""

import gc
import json
import os
import sys
from collections.abc import Callable

from _quarn_miner import Pattern, PatternMiner

PAGE = os.sysconf("SC_PAGE_SIZE")
HUGE = 2**62


def rss() -> int:
    gc.collect()
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


class Liar:
    """Claims more items than it holds: the native copy is reserved, then dropped."""

    def __init__(self, length):
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if index >= 2:
            raise IndexError(index)
        return "a"


def failing_generator():
    yield from "abcd" * 25
    raise KeyError("stop")


# Not annotated: these calls pass values of the wrong type on purpose.
def failing_calls(miner, database, p):
    # Each fails after a good part of 500 or more bytes has been converted,
    # so a leak of that part would show.
    long_symbols = ["a"] * 500
    bad_symbols = [*long_symbols, "ab"]
    none_symbols = [*long_symbols, None]
    bad_projection = dict.fromkeys(range(200), (0, 1)) | {-1: (0, 1, 2)}
    odd_projection = dict.fromkeys(range(200), (0, 1)) | {-1: "ab"}
    bad_database = [*database, ["a", "bc"]]
    return [
        lambda: Pattern(bad_symbols, {}, set(), 0),
        lambda: Pattern(long_symbols, bad_projection, set(), 0),
        lambda: Pattern(long_symbols, {}, ["a"], 0),
        lambda: Pattern(long_symbols, {}, {"a", None}, 0),
        lambda: Pattern(long_symbols, {}, set(), 2**31),
        lambda: Pattern(failing_generator(), {}, set(), 0),
        lambda: Pattern(Liar(HUGE), {}, set(), 0),
        lambda: PatternMiner(1, 1, 1, 1.0, 1, "x"),
        lambda: miner.mine(bad_database),
        lambda: miner.mine([Liar(HUGE), *database]),
        lambda: miner.project(bad_database, p),
        lambda: miner.project(database, None),
        lambda: miner.project_soft(database, p, "x"),
        lambda: miner.mine(database=database),
        lambda: setattr(p, "pattern", none_symbols),
        lambda: setattr(p, "projection", odd_projection),
        lambda: setattr(p, "candidates", {"a", "bc"}),
        lambda: setattr(p, "coef", "x"),
    ]


def main(calls: int) -> None:
    database = [[chr(97 + (i * 7 + j * 3) % 5) for j in range(12)] for i in range(20)]
    miner = PatternMiner(5, 1, 3, 2.0, 10, True)
    p = Pattern(list("abc"), dict.fromkeys(range(50), (0, 3)), set("abcde"), 3)
    failing = failing_calls(miner, database, p)

    def failures() -> None:
        for call in failing:
            try:
                call()
            except Exception:
                pass
            else:
                raise AssertionError("a failing call returned")

    work: dict[str, Callable[[], object]] = {
        "mine": lambda: miner.mine(database),
        "project": lambda: miner.project(database, p),
        "project_soft": lambda: miner.project_soft(database, p, 1.0),
        "property reads": lambda: (
            p.pattern,
            p.projection,
            p.candidates,
            p.support,
            p.coef,
            repr(p),
        ),
        "failed conversions": failures,
    }
    growth: dict[str, int] = {}
    for name, call in work.items():
        for _ in range(calls // 10):
            call()
        before = rss()
        for _ in range(calls):
            call()
        growth[name] = rss() - before
    print(json.dumps(growth))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 10000)
