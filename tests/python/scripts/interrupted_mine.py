"""Runs one long `quarn_miner.mine` until SIGINT ends it, then tells as JSON
how it ended. The request comes as JSON on standard input: `database`, the
arguments of `planted_database`; `settings`; `exact`; and `cluster`, true to
mine on a cluster of two workers in this process.

Prints `mining` once the search is about to start, then one JSON line:
`ended`, the name of the exception that ended the call ("returned" if none);
`taken`, the patterns the search had taken; `python_threads`, the Python
threads before the call and after it; `busy_seconds`, the CPU time the
process used over the second after the call; and on a cluster `session`,
"ended" when the shards refuse a request of the search's session.

    echo '{"database": {...}, "settings": {...}, "exact": true, "cluster": false}' |
        python interrupted_mine.py
"""

import json
import sys
import threading
import time
from typing import Any

from quarn_miner import Database, Progress, mine
from quarn_miner.planted import planted_database

# A request of a shard's search: its operation's byte, then its session.
FETCH = 6
SESSION_BYTES = slice(1, 9)


def mined(database: Any, request: dict[str, Any], progress: Progress) -> str:
    print("mining", flush=True)
    try:
        mine(database, **request["settings"], exact=request["exact"], progress=progress)
    except BaseException as error:  # which one ended the call is the answer
        return type(error).__name__
    return "returned"


def idle_cpu() -> float:
    """The CPU time the whole process uses over the next second."""
    before = time.process_time()
    time.sleep(1.0)
    return time.process_time() - before


def on_this_process(request: dict[str, Any], rows: list[list[str]]) -> dict[str, Any]:
    database = Database(rows)
    progress = Progress()
    threads_before = threading.active_count()
    ended = mined(database, request, progress)
    return {
        "ended": ended,
        "taken": progress.patterns_taken,
        "python_threads": [threads_before, threading.active_count()],
        "busy_seconds": idle_cpu(),
    }


def on_a_cluster(request: dict[str, Any], rows: list[list[str]]) -> dict[str, Any]:
    from distributed import Client, LocalCluster

    from quarn_miner.distributed import DistributedDatabase

    requests: list[bytes] = []
    exchange = DistributedDatabase._exchange

    def recorded(
        self: DistributedDatabase, request: bytes, *, on_loop: bool = False
    ) -> list[bytes]:
        requests.append(request)
        return exchange(self, request, on_loop=on_loop)

    DistributedDatabase._exchange = recorded  # type: ignore[method-assign]
    with (
        LocalCluster(n_workers=2, threads_per_worker=1, processes=False) as cluster,
        Client(cluster) as client,
    ):
        database = DistributedDatabase.from_sequences(client, rows)
        progress = Progress()
        ended = mined(database, request, progress)
        probe = bytes([FETCH]) + requests[0][SESSION_BYTES] + bytes(8)
        try:
            exchange(database, probe)
        except ValueError as refused:
            session = "ended" if "no such search" in str(refused) else str(refused)
        else:
            session = "kept"
        return {"ended": ended, "taken": progress.patterns_taken, "session": session}


def main() -> None:
    request = json.load(sys.stdin)
    rows = planted_database(**request["database"])
    run = on_a_cluster if request["cluster"] else on_this_process
    print(json.dumps(run(request, rows)), flush=True)


if __name__ == "__main__":
    main()
