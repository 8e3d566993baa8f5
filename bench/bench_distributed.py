"""Prints how mine and project scale over the worker processes of a Dask
cluster on this machine, against the engine in one process on one thread.

The database, generated once under build/, holds 50 million symbols in 8
files; a file of a million distinct tokens times the reading of tokens,
whose shards send their vocabularies to the client. Every figure is the
median of several runs, and every ratio compares two figures measured in
this one run.
"""

import json
import logging
import random
import statistics
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path
from typing import Any

from bench import steady_seconds

from quarn_miner import Database, mine, project
from quarn_miner.distributed import DistributedDatabase, local_cluster

FOLDER = Path(__file__).resolve().parents[1] / "build" / "bench-distributed"
FILES = 8
SEQUENCES_PER_FILE = 62_500
LENGTH = 100
ALPHA = 8
MOTIFS = ["abcd", "dcab", "bdac"]
SEED = 7
# A few seconds on one thread.
SEARCH: dict[str, Any] = {"alpha": ALPHA, "min_size": 2, "max_size": 5, "duration": 1.5, "k": 40}
PATTERN = "abcd"
WORKER_COUNTS = (1, 2, 4)
# Seconds that the slowest call may take before the cluster gives up.
TIMEOUT = 600.0
# Distinct tokens of the file read as tokens, each once, 16 a line.
DISTINCT_TOKENS = 1_000_000
TOKEN_WORKERS = 2


def generated_files() -> tuple[list[Path], Path]:
    """The files, and one file of them all, written once: random letters
    with the motifs planted in 30% of the sequences."""
    parts = [FOLDER / f"part-{number}.seq" for number in range(FILES)]
    whole = FOLDER / "all.seq"
    stamp = FOLDER / "stamp.json"
    recipe = json.dumps([FILES, SEQUENCES_PER_FILE, LENGTH, ALPHA, MOTIFS, SEED])
    if stamp.exists() and stamp.read_text() == recipe:
        return parts, whole
    FOLDER.mkdir(parents=True, exist_ok=True)
    generator = random.Random(SEED)
    letters = bytes(ord("a") + code % ALPHA for code in range(256))
    with whole.open("wb") as everything:
        for part in parts:
            symbols = bytearray(generator.randbytes(SEQUENCES_PER_FILE * LENGTH).translate(letters))
            for sequence in range(SEQUENCES_PER_FILE):
                if generator.random() < 0.3:
                    motif = generator.choice(MOTIFS).encode()
                    position = sequence * LENGTH + generator.randrange(LENGTH - 2 * len(motif))
                    for symbol in motif:
                        symbols[position] = symbol
                        position += 1 + generator.randrange(2)
            lines = b"".join(
                symbols[start : start + LENGTH] + b"\n" for start in range(0, len(symbols), LENGTH)
            )
            part.write_bytes(lines)
            everything.write(lines)
    stamp.write_text(recipe)
    return parts, whole


def generated_tokens() -> Path:
    """A file of DISTINCT_TOKENS distinct tokens, written once."""
    path = FOLDER / f"distinct-{DISTINCT_TOKENS}.tok"
    if not path.exists():
        FOLDER.mkdir(parents=True, exist_ok=True)
        path.write_text(
            "".join(
                " ".join(f"t{i}" for i in range(start, min(DISTINCT_TOKENS, start + 16))) + "\n"
                for start in range(0, DISTINCT_TOKENS, 16)
            )
        )
    return path


def token_reading(runs: int) -> None:
    """A file of distinct tokens read into a database in one process and on
    a cluster, whose shards send their tokens to the client to merge."""
    path = generated_tokens()
    with local_cluster(TOKEN_WORKERS, threads=1) as client:
        times = timings(
            {
                "tokens": {
                    "one process": lambda: Database.from_file(path, tokens=True),
                    "cluster": lambda: DistributedDatabase.from_files(
                        client, [path], tokens=True, timeout=TIMEOUT
                    ),
                }
            },
            runs,
        )["tokens"]
    seconds = medians(times)
    one, cluster = seconds["one process"], seconds["cluster"]
    workers = f"{TOKEN_WORKERS} workers"
    print(f"A file of {DISTINCT_TOKENS:,} distinct tokens read as tokens")
    print(f"  {'one process':<24}{milliseconds(one)}")
    print(
        f"  {workers:<24}{milliseconds(cluster)}   {cluster / one:.2f}x the time of one process "
        "(target 2x or less)"
    )


def operations(database: Database | DistributedDatabase) -> dict[str, Callable[[], object]]:
    # The engine in one process works on one thread, as each worker does.
    threads = 1 if isinstance(database, Database) else None
    return {
        "mine exact": lambda: mine(database, **SEARCH, exact=True, threads=threads),
        "mine best-first": lambda: mine(database, **SEARCH, exact=False, threads=threads),
        "project": lambda: project(database, PATTERN, duration=2.0, threads=threads),
    }


def round_trips(database: DistributedDatabase) -> list[int]:
    """The round trips of an exact and of a best-first mine."""
    counts = []
    for exact in (True, False):
        mine(database, **SEARCH, exact=exact)
        counts.append(database.round_trips)
    return counts


def timings(
    setups: dict[str, dict[str, Callable[[], object]]], runs: int
) -> dict[str, dict[str, list[float]]]:
    """Seconds of each run of each operation of each setup in steady use,
    timed round-robin so that a slow spell of the machine weighs on every
    setup alike."""
    times: dict[str, dict[str, list[float]]] = {
        setup: {name: [] for name in actions} for setup, actions in setups.items()
    }
    for _ in range(runs):
        for setup, actions in setups.items():
            for name, action in actions.items():
                times[setup][name].append(steady_seconds(action))
    return times


def medians(times: dict[str, list[float]]) -> dict[str, float]:
    return {name: statistics.median(values) for name, values in times.items()}


# Run in a fresh process so that nothing else weighs on its peak: connects to
# the scheduler at argv[1], builds the database of the files that follow,
# mines and locates, and prints the process's peak resident memory in KiB
# (VmHWM: ru_maxrss would keep the peak of the parent across exec).
CLIENT_SCRIPT = """
import sys
from distributed import Client
from quarn_miner import mine, project
from quarn_miner.distributed import DistributedDatabase
search, pattern = {search!r}, {pattern!r}
with Client(sys.argv[1], direct_to_workers=True) as client:
    if sys.argv[2:]:
        database = DistributedDatabase.from_files(client, sys.argv[2:])
        mine(database, **search)
        project(database, pattern, duration=2.0)
status = open("/proc/self/status").read().split()
print(status[status.index("VmHWM:") + 1])
"""


def client_peak(scheduler: str, paths: list[Path]) -> float:
    """The peak memory of a client process, in MiB."""
    script = CLIENT_SCRIPT.format(search=SEARCH, pattern=PATTERN)
    done = subprocess.run(
        [sys.executable, "-c", script, scheduler, *map(str, paths)],
        capture_output=True,
        text=True,
        timeout=TIMEOUT,
        check=True,
    )
    return int(done.stdout.split()[-1]) / 2**10


def resident_bytes() -> int:
    """This process's resident size: run on each worker."""
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmRSS:"))


def costs(client: Any, database: DistributedDatabase, runs: int) -> dict[str, float]:
    """What the figures of a larger cluster build on: a mine's round trips,
    the time and bytes of fetching one pattern's columns (a request to every
    shard, 12 bytes an entry), the client's time per entry of a project, and
    the resident size of the workers holding a mine's result."""
    # The bytes that the mine's requests and replies carry, through the
    # database's own link.
    exchange = database._exchange
    carried = {"requests": 0, "replies": 0}

    def counted(request: bytes) -> list[bytes]:
        replies = exchange(request)
        carried["requests"] += len(request) * len(replies)
        carried["replies"] += sum(map(len, replies))
        return replies

    database._exchange = counted  # type: ignore[method-assign]
    found = mine(database, **SEARCH)
    database._exchange = exchange  # type: ignore[method-assign]
    carried = dict(carried)
    trips = database.round_trips
    fetch_seconds = []
    for pattern in found[-runs:]:
        start = time.perf_counter()
        pattern.projection.fetched()
        fetch_seconds.append((time.perf_counter() - start, len(pattern.projection)))
    entries_fetched = sum(entries for _, entries in fetch_seconds)
    located = project(database, PATTERN, duration=2.0)
    project_seconds = statistics.median(
        steady_seconds(lambda: project(database, PATTERN, duration=2.0)) for _ in range(runs)
    )
    workers = client.run(resident_bytes)
    return {
        "round trips of an exact mine": trips,
        "KiB of requests to the shards, all of a mine": carried["requests"] / 2**10,
        "KiB of replies to the client, all of a mine": carried["replies"] / 2**10,
        "entries fetched per pattern read": entries_fetched / len(fetch_seconds),
        "ms per pattern read": 1000 * statistics.median(t for t, _ in fetch_seconds),
        "bytes to the client per entry read": 12,
        "ns per entry of a project, client and shards": 1e9 * project_seconds / len(located),
        "sequences per worker": len(database) / len(database.sizes),
        "MiB resident per worker, result held": max(workers.values()) / 2**20,
    }


def milliseconds(seconds: float) -> str:
    return f"{seconds * 1000:>13.1f} ms"


def main() -> None:
    # Dask's log in this process would break up the table.
    logging.getLogger("distributed").setLevel(logging.CRITICAL)
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    parts, whole = generated_files()
    local = Database.from_files(parts)
    print(
        f"{local.symbol_count} symbols in {len(local)} sequences of {FILES} files; mine {SEARCH}; "
        f"project {PATTERN!r}; medians of {runs} runs"
    )
    alone = "one process, 1 thread"
    seconds: dict[str, dict[str, float]] = {}
    # The engine in this process is timed beside each cluster in turn: each
    # ratio to it compares figures of one spell of the machine.
    beside: dict[str, dict[str, float]] = {}
    local_times: dict[str, list[float]] = {name: [] for name in operations(local)}
    trips = {}
    for workers in WORKER_COUNTS:
        name = f"{workers} worker{'s' if workers > 1 else ''}"
        with local_cluster(workers, threads=1) as client:
            database = DistributedDatabase.from_files(client, parts, timeout=TIMEOUT)
            times = timings({alone: operations(local), name: operations(database)}, runs)
            trips[name] = round_trips(database)
            if workers == WORKER_COUNTS[-1]:
                cost = costs(client, database, runs)
                address = client.scheduler_info()["address"]
                peaks = {
                    "connected only": client_peak(address, []),
                    "1 file": client_peak(address, [whole]),
                    f"{FILES} files": client_peak(address, parts),
                }
        seconds[name] = medians(times[name])
        beside[name] = medians(times[alone])
        for operation, values in times[alone].items():
            local_times[operation] += values
    seconds = {alone: medians(local_times), **seconds}
    columns = list(seconds[alone])
    print(f"  {'':<24}" + "".join(f"{column:>16}" for column in columns) + "   round trips")
    for name, figures in seconds.items():
        told = " / ".join(map(str, trips.get(name, [])))
        print(f"  {name:<24}" + "".join(milliseconds(figures[c]) for c in columns) + f"   {told}")
    one, most = seconds["1 worker"], seconds[f"{WORKER_COUNTS[-1]} workers"]
    for column, target in zip(columns, ("3", "3", "3"), strict=True):
        faster = one[column] / most[column]
        slower = one[column] / beside["1 worker"][column]
        print(
            f"  {column}: {WORKER_COUNTS[-1]} workers {faster:.2f}x faster than 1 (target "
            f"{target}x or more); 1 worker {slower:.2f}x the time of one process (target 1.3x "
            "or less, against the engine timed beside it)"
        )
    print(f"Costs on {WORKER_COUNTS[-1]} workers, for larger clusters")
    for name, value in cost.items():
        print(f"  {name:<48}{value:>14,.1f}")
    print(f"Peak memory of a client process of {WORKER_COUNTS[-1]} workers, mining and locating")
    for name, mebibytes in peaks.items():
        print(f"  {name:<24}{mebibytes:>10.1f} MiB")
    token_reading(runs)


if __name__ == "__main__":
    main()
