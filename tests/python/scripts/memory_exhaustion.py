"""Runs each call that needs more memory than it can get under an address
space limit 64 MiB above what the process uses, and prints as JSON what
each raised, and whether the pattern and the miners it used carry on as
before.

    python memory_exhaustion.py
"""

import json
import random
import resource
from collections.abc import Callable

from _quarn_miner import Pattern, PatternMiner

PAGE = resource.getpagesize()
HEADROOM = 64 * 2**20


def address_space() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * PAGE


class Claims:
    """A sequence of 8 GiB that is never read: the reservation alone must fail."""

    def __len__(self):
        return 2**33

    def __getitem__(self, index):
        if index >= 2:
            raise KeyError("read past the reservation")
        return "a"


# Each pattern's symbols, occurrences, candidates and support.
type Signature = list[tuple[list[str], list[tuple[int, tuple[int, int]]], list[str], int]]


def signature(found: list[Pattern]) -> Signature:
    return [
        (p.pattern, sorted(p.projection.items()), sorted(p.candidates), p.support) for p in found
    ]


# Not annotated: Claims stands in for a sequence of symbols on purpose.
def claiming_calls(probe):
    return {
        "Pattern of a huge sequence": lambda: Pattern(Claims(), {}, set(), 0),
        "assigning a huge sequence": lambda: setattr(probe, "pattern", Claims()),
    }


def main() -> None:
    small = [list("abc"), list("abd"), list("ca")]
    miner = PatternMiner(4, 1, 3, 2.0, 10, True)
    probe = Pattern(["a", "b"], {}, set(), 0)

    def behaviour() -> list[object]:
        return [
            signature(miner.mine(small)),
            miner.project(small, probe),
            miner.project_soft(small, probe, 1.0),
        ]

    expected = behaviour()
    # One-symbol sequences sharing one list: 8 bytes each here, 9 natively (a
    # symbol and an offset), so the copy outgrows the headroom.
    many = [["a"]] * (HEADROOM // 4)
    random.seed(7)
    wide = [[chr(97 + random.randrange(20)) for _ in range(30)] for _ in range(40)]
    # Every subsequence of every row is a pattern: the queue outgrows any limit.
    explosive = PatternMiner(20, 1, 30, 1e6, 2**31 - 1, False)

    calls: dict[str, Callable[[], object]] = {
        **claiming_calls(probe),
        "mine copying the database": lambda: miner.mine(many),
        "project copying the database": lambda: miner.project(many, probe),
        "project_soft copying the database": lambda: miner.project_soft(many, probe, 1.0),
        "mine outgrowing the limit": lambda: explosive.mine(wide),
    }
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    outcome: dict[str, object] = {}
    for name, call in calls.items():
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + HEADROOM, hard))
        try:
            call()
            outcome[name] = "returned"
        except BaseException as error:
            outcome[name] = type(error).__name__
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (hard, hard))

    outcome["probe unchanged"] = probe.pattern == ["a", "b"]
    outcome["miner unchanged"] = behaviour() == expected
    # The exhausted miner's next search starts afresh.
    fresh = PatternMiner(20, 1, 30, 1e6, 2**31 - 1, False)
    outcome["exhausted miner starts afresh"] = sorted(signature(explosive.mine(small))) == sorted(
        signature(fresh.mine(small))
    )
    print(json.dumps(outcome))


if __name__ == "__main__":
    main()
