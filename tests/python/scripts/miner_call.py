"""Runs PatternMiner operations and prints their results as JSON.

Reads one JSON object from standard input: "settings", the miner's six
settings; "operations", some of mine, project and project_soft; "database",
a list of sequences of one-character strings; for the projections
"pattern", a list of symbols, and for project_soft "tolerance" (NaN and
Infinity as Python's json writes them). For example:

    echo '{"settings": [2, 1, 2, 2.0, 10, true], "operations": ["mine"],
           "database": [["a", "b"], ["b", "a"]]}' | python miner_call.py
"""

import json
import sys

from _quarn_miner import Pattern, PatternMiner


def main() -> None:
    request = json.load(sys.stdin)
    miner = PatternMiner(*request["settings"])
    database = request["database"]
    pattern = Pattern(request.get("pattern", []), {}, set(), 0)
    results: dict[str, object] = {}
    for operation in request["operations"]:
        if operation == "mine":
            results[operation] = [
                [p.pattern, sorted(p.projection.items()), sorted(p.candidates), p.support]
                for p in miner.mine(database)
            ]
        elif operation == "project":
            results[operation] = sorted(miner.project(database, pattern).items())
        elif operation == "project_soft":
            found = miner.project_soft(database, pattern, request["tolerance"])
            results[operation] = sorted(found.items())
        else:
            sys.exit(f"unknown operation {operation!r}")
    json.dump(results, sys.stdout)
    print()


if __name__ == "__main__":
    main()
