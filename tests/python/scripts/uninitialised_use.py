"""Tries one use of a Pattern and a PatternMiner whose __init__ never ran and
prints "refused" when it raises TypeError.

The use is a Python statement on `bare`, the Pattern, and `bare_miner`, the
PatternMiner, with the package's `_engine`, `Database` and `MineSettings` at
hand, e.g.

    python uninitialised_use.py 'bare_miner.mine([["a", "b"]])'

A garbage read can surface as any error, so only TypeError counts; a crash
ends the process.
"""

import sys

from _quarn_miner import Pattern, PatternMiner
from quarn_miner import Database, MineSettings, _engine


def main(use: str) -> None:
    names = {
        "Pattern": Pattern,
        "_engine": _engine,
        "Database": Database,
        "MineSettings": MineSettings,
        "PatternMiner": PatternMiner,
        "bare": Pattern.__new__(Pattern),
        "bare_miner": PatternMiner.__new__(PatternMiner),
    }
    try:
        exec(use, names)
    except TypeError:
        print("refused")


if __name__ == "__main__":
    main(sys.argv[1])
