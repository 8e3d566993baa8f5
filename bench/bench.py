"""Prints the speed and memory figures of the module and the engine.

Every figure is the median of several runs, and every ratio compares two
figures measured in this one run, so the table holds on a noisy machine.
"""

import gc
import importlib.util
import random
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

from _quarn_miner import Pattern, PatternMiner
from quarn_miner import Database, _engine, mine, project, project_soft, read_sequences
from quarn_miner.engine import default_threads
from quarn_miner.planted import planted_database
from quarn_miner.settings import MineSettings

MOTIFS = ["abcd", "dcab", "bdac"]
DATA = Path(__file__).parent / "data"
THREADS = default_threads()
WARM_UP_SECONDS = 0.1


@dataclass
class Workload:
    name: str
    alpha: int
    min_size: int
    max_size: int
    duration: float
    k: int
    sequences: int = 0
    length: int = 0
    file: str = ""

    def database(self, scale: int = 1) -> list[list[str]]:
        if self.file:
            return read_sequences(DATA / self.file)
        return planted_database(
            self.sequences * scale, self.length, self.alpha, MOTIFS, rate=0.3, seed=1
        )

    def miner(self) -> PatternMiner:
        return PatternMiner(self.alpha, self.min_size, self.max_size, self.duration, self.k, False)

    def settings(self) -> dict[str, int | float]:
        return {
            "alpha": self.alpha,
            "min_size": self.min_size,
            "max_size": self.max_size,
            "duration": self.duration,
            "k": self.k,
        }


WORKLOADS = [
    Workload("W1 SAX-like", 8, 2, 5, 1.5, 50, sequences=20_000, length=100),
    Workload("W2 long", 20, 1, 4, 2.0, 50, sequences=500, length=5_000),
    Workload("W3 many short", 26, 1, 3, 2.0, 20, sequences=200_000, length=10),
    Workload("W4 deep", 4, 3, 10, 1.3, 200, sequences=5_000, length=100),
    Workload("words", 26, 2, 4, 1.5, 50, file="words.seq"),
    Workload("ecg_sax", 8, 2, 5, 1.5, 50, file="ecg_sax.seq"),
    Workload("msnbc", 17, 2, 4, 2.0, 50, file="msnbc.seq"),
]

EMPTY = Pattern([], {}, set(), 0)
MOTIF = Pattern(list(MOTIFS[0]), {}, set(), 0)


def steady_seconds(action: Callable[[], object]) -> float:
    """Seconds of one call that follows untimed calls of the same action for
    a tenth of a second: a figure of steady use, as in a loop of calls. Cores
    left idle by the action before slow down, and take tens of milliseconds
    of work to come back to speed."""
    warming = time.perf_counter()
    action()
    while time.perf_counter() - warming < WARM_UP_SECONDS:
        action()
    started = time.perf_counter()
    action()
    return time.perf_counter() - started


def medians(actions: dict[str, Callable[[], object]], runs: int) -> dict[str, float]:
    """Median seconds of each action in steady use, timed round-robin so
    that a slow spell of the machine weighs on every action alike."""
    times: dict[str, list[float]] = {name: [] for name in actions}
    for _ in range(runs):
        for name, action in actions.items():
            gc.collect()
            times[name].append(steady_seconds(action))
    return {name: statistics.median(values) for name, values in times.items()}


def row(label: str, seconds: float, *ratios: str) -> None:
    print(f"  {label:<40}{seconds * 1000:>10.1f} ms  " + "  ".join(ratios))


def ratio(label: str, numerator: float, denominator: float) -> str:
    return f"{label} {numerator / denominator:.2f}x"


def mining(workload: Workload, runs: int) -> None:
    lists = workload.database()
    database = Database(lists)
    miner = workload.miner()
    settings = workload.settings()
    print(
        f"{workload.name}: {len(database)} sequences, {database.symbol_count} symbols, "
        f"alpha {workload.alpha}, k {workload.k}"
    )
    seconds = medians(
        {
            "join floor": lambda: ["".join(s) for s in lists],
            "module conversion": lambda: miner.project_soft(lists, EMPTY, 0.0),
            "module mine": lambda: miner.mine(lists),
            "engine best-first, 1 thread": lambda: mine(
                database, **settings, exact=False, threads=1
            ),
            f"engine best-first, {THREADS} threads": lambda: mine(
                database, **settings, exact=False
            ),
            f"engine exact, {THREADS} threads": lambda: mine(database, **settings),
        },
        runs,
    )
    module = seconds["module mine"]
    best_first = seconds[f"engine best-first, {THREADS} threads"]
    for name, value in seconds.items():
        figures: list[str] = []
        if name == "module conversion":
            figures.append(ratio("of join floor", value, seconds["join floor"]))
        elif name.startswith("engine"):
            figures.append(ratio("module mine /", module, value))
        if name.startswith("engine exact"):
            figures.append(ratio("of best-first", value, best_first))
        row(name, value, *figures)


def locating(workload: Workload, runs: int) -> None:
    database = Database(workload.database())
    print(f"Locating on {workload.name}")
    calls = 16

    def call_four(_: int) -> None:
        for _ in range(calls // 4):
            project(database, MOTIF, duration=2.0, threads=1)

    # The threads are started once: the figure is of the calls, not of
    # starting threads.
    pool = ThreadPoolExecutor(4)
    seconds = medians(
        {
            "project, 1 thread": lambda: project(database, MOTIF, duration=2.0, threads=1),
            f"project, {THREADS} threads": lambda: project(database, MOTIF, duration=2.0),
            "project_soft, 1 thread": lambda: project_soft(
                database, MOTIF, tolerance=0.5, threads=1
            ),
            f"project_soft, {THREADS} threads": lambda: project_soft(
                database, MOTIF, tolerance=0.5
            ),
            f"{calls} project calls in series": lambda: [
                project(database, MOTIF, duration=2.0, threads=1) for _ in range(calls)
            ],
            f"{calls} project calls on 4 Python threads": lambda: list(
                pool.map(call_four, range(4))
            ),
        },
        runs,
    )
    pool.shutdown()
    for name in ("project", "project_soft"):
        one, many = seconds[f"{name}, 1 thread"], seconds[f"{name}, {THREADS} threads"]
        row(f"{name}, 1 thread", one)
        row(f"{name}, {THREADS} threads", many, ratio("faster", one, many))
    serial = seconds[f"{calls} project calls in series"]
    parallel = seconds[f"{calls} project calls on 4 Python threads"]
    row(f"{calls} project calls in series", serial)
    row(f"{calls} project calls on 4 Python threads", parallel, ratio("faster", serial, parallel))
    soft = seconds["project_soft, 1 thread"] / seconds[f"project_soft, {THREADS} threads"]
    target(f"project_soft on {THREADS} threads against 1", soft, min(5.0, 0.65 * THREADS), "x")
    target(f"{calls} project calls on 4 Python threads", serial / parallel, 3.0, "x")


def target(label: str, value: float, goal: float, unit: str, most: bool = False) -> None:
    """A figure against its target: at least `goal`, or at most with `most`."""
    met = value <= goal if most else value >= goal
    bound = "at most" if most else "at least"
    print(
        f"  target: {label:<48}{value:>8.2f}{unit} ({bound} {goal:g}{unit}: "
        f"{'met' if met else 'MISSED'})"
    )


# Run in a fresh process: how much a result of ENTRIES entries adds to the
# resident size, as the engine's columns and as the module's dict.
RESULT_SCRIPT = """
import ctypes, gc, sys
sys.path[:0] = {path!r}
from _quarn_miner import Pattern, PatternMiner
from quarn_miner import Database, project
database = Database(["ab"] * {entries})
rows = [["a", "b"]] * {entries}

def resident():
    gc.collect()
    # Memory freed and not yet handed back is no part of what is held.
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmRSS:"))

before = resident()
if {engine!r}:
    result = project(database, "ab", duration=2.0, threads=1)
else:
    result = PatternMiner(2, 1, 2, 2.0, 1, False).project(rows, Pattern(["a", "b"], {{}}, set(), 0))
assert len(result) == {entries}
print(resident() - before)
"""

RESULT_ENTRIES = 1_000_000


def result_bytes(engine: bool) -> int:
    script = RESULT_SCRIPT.format(path=sys.path, entries=RESULT_ENTRIES, engine=engine)
    done = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, check=True
    )
    return int(done.stdout)


def results() -> None:
    print(f"A result of {RESULT_ENTRIES:,} entries, held")
    columns, module = result_bytes(engine=True), result_bytes(engine=False)
    print(f"  {'engine project (Occurrences)':<40}{columns / 2**20:>10.1f} MiB")
    print(f"  {'module project (dict)':<40}{module / 2**20:>10.1f} MiB")
    target("a result of 1,000,000 entries", columns / 2**20, 32.0, " MiB", most=True)


def reading(runs: int) -> None:
    print("Reading files")
    with tempfile.TemporaryDirectory() as folder:
        planted = Path(folder) / "w1.seq"
        planted.write_text("".join("".join(s) + "\n" for s in WORKLOADS[0].database()))
        for path in (planted, DATA / "words.seq", DATA / "msnbc.seq"):
            seconds = medians(
                {
                    "split": lambda path=path: path.read_bytes().split(b"\n"),
                    "from_file": lambda path=path: Database.from_file(path),
                    "read_sequences": lambda path=path: read_sequences(path),
                },
                runs,
            )
            row(f"{path.name}: read().split(b'\\n')", seconds["split"])
            row(
                f"{path.name}: Database.from_file",
                seconds["from_file"],
                ratio("of split", seconds["from_file"], seconds["split"]),
            )
            row(f"{path.name}: read_sequences", seconds["read_sequences"])


def event_table(path: Path, rows: int) -> None:
    """An event log of `rows` rows as logs are kept, in time order: sessions
    of about 20 events each, interleaved, 500 kinds of event."""
    generator = random.Random(7)
    events = [f"event{number}" for number in range(500)]
    sessions = rows // 20
    with path.open("w") as file:
        file.write("session,time,event\n")
        file.writelines(
            f"s{(time // 7 + generator.randrange(200)) % sessions},{time},"
            f"{generator.choice(events)}\n"
            for time in range(rows)
        )


def tables(runs: int) -> None:
    """Loading an event table against pyarrow's reading of it, alone."""
    import pyarrow.csv
    import pyarrow.parquet

    print("Event tables (1,000,000 rows)")
    with tempfile.TemporaryDirectory() as folder:
        csv_path = Path(folder) / "events.csv"
        event_table(csv_path, 1_000_000)
        parquet_path = Path(folder) / "events.parquet"
        pyarrow.parquet.write_table(pyarrow.csv.read_csv(csv_path), parquet_path)
        columns = {"sequence": "session", "order": "time", "event": "event"}
        for path, read in (
            (csv_path, pyarrow.csv.read_csv),
            (parquet_path, pyarrow.parquet.read_table),
        ):
            seconds = medians(
                {
                    "pyarrow": lambda path=path, read=read: read(path),
                    "from_table": lambda path=path: Database.from_table(path, **columns),
                },
                runs,
            )
            row(f"{path.name}: pyarrow reads it", seconds["pyarrow"])
            row(
                f"{path.name}: Database.from_table",
                seconds["from_table"],
                ratio("of pyarrow", seconds["from_table"], seconds["pyarrow"]),
            )
            loading = seconds["from_table"] / seconds["pyarrow"]
            target(f"{path.name}: from_table against pyarrow", loading, 3.0, "x", most=True)


TOKENS = DATA / "calls.tok"


def read_tokens() -> tuple[_engine.Database, bytes]:
    read = _engine.read_token_files(_engine.Database, [(TOKENS.name, TOKENS.read_bytes())])
    assert not isinstance(read[0], str)
    return read  # type: ignore[return-value]


def tokens(runs: int) -> None:
    """The API calls: read as tokens, natively and by the package, which
    tells the names back, then mined exactly with every name in the
    alphabet, against the package's reading."""
    database = Database.from_file(TOKENS, tokens=True)
    settings = MineSettings(
        alpha=len(database.vocabulary), min_size=2, max_size=4, duration=2.0, k=50
    )
    print(
        f"{TOKENS.name}: {len(database)} sequences, {database.symbol_count} symbols, "
        f"{len(database.vocabulary)} tokens, k 50"
    )
    seconds = medians(
        {
            "split": lambda: TOKENS.read_bytes().split(),
            "native": read_tokens,
            "from_file": lambda: Database.from_file(TOKENS, tokens=True),
            "exact": lambda: _engine.mine(database, settings, exact=True, threads=THREADS),
            "exact, 1 thread": lambda: _engine.mine(database, settings, exact=True, threads=1),
        },
        runs,
    )
    split, read = seconds["split"], seconds["from_file"]
    row("read().split()", split)
    row("read_token_files", seconds["native"], ratio("of split", seconds["native"], split))
    row("Database.from_file(tokens=True)", read, ratio("of split", read, split))
    for name, label in (("exact", f"{THREADS} threads"), ("exact, 1 thread", "1 thread")):
        row(f"engine exact, {label}", seconds[name], ratio("of from_file", seconds[name], read))
    held = held_token_bytes()
    per_symbol = (held - 16 * len(database)) / database.symbol_count
    print(
        f"  {'database (besides its vocabulary)':<40}{held / 2**20:>10.1f} MiB  "
        f"{per_symbol:.2f} bytes a symbol besides 16 a sequence"
    )
    exact, alone = seconds["exact"] / read, seconds["exact, 1 thread"] / read
    target("Database.from_file(tokens=True) against split", read / split, 3.0, "x", most=True)
    target(f"exact mine on {THREADS} threads against from_file", exact, 3.0, "x", most=True)
    target("exact mine on 1 thread against from_file", alone, 10.0, "x", most=True)
    target("a database of tokens besides 16 B a sequence", per_symbol, 2.0, " B", most=True)


HELD_SCRIPT = """
import ctypes, gc, os, sys
sys.path[:0] = {path!r}
from bench import TOKENS
from quarn_miner import Database

def resident():
    gc.collect()
    # What is freed goes back to the system first.
    ctypes.CDLL(None).malloc_trim(0)
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmRSS:"))

database = Database.from_file(TOKENS, tokens=True)
# The vocabulary is counted apart: it stays.
vocabulary = database.vocabulary
held = resident()
del database
# Each of the native buffers (codes, starts, lines) ends in a page of its
# own, partly empty.
print(held - resident() - 3 * os.sysconf("SC_PAGE_SIZE"))
"""


def held_token_bytes() -> int:
    """What the database of the package's reading of the tokens holds
    besides its vocabulary: what dropping it gives back in a fresh process.
    Its buffers are large, so the allocator hands them back whole."""
    script = HELD_SCRIPT.format(path=sys.path)
    done = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, check=True
    )
    return int(done.stdout)


PEAK_SCRIPT = """
import sys
sys.path[:0] = {path!r}
from bench import WORKLOADS
workload = WORKLOADS[{index}]
database = workload.database()
miner = workload.miner()

def status(field):
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith(field))

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak restarts from the current size
before = status("VmRSS:")
patterns = miner.mine(database)
print(status("VmHWM:") - before)
"""


def peak_mine_bytes(index: int) -> int:
    """How far a first module `mine` call raises the peak resident size of a fresh process."""
    script = PEAK_SCRIPT.format(path=sys.path, index=index)
    done = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, check=True
    )
    return int(done.stdout)


def protein_file(path: Path) -> None:
    """20,000 protein-like sequences, 9 MB: 20 letters, lengths 50 to 850."""
    generator = random.Random(5)
    letters = "acdefghiklmnpqrstvwy"
    with path.open("w") as file:
        for _ in range(20_000):
            length = generator.randint(50, 850)
            file.write("".join(generator.choices(letters, k=length)) + "\n")


def memory() -> None:
    print("Memory")
    for index in (0, 2):
        peak = peak_mine_bytes(index)
        print(f"  {'module mine on ' + WORKLOADS[index].name:<40}{peak / 2**20:>10.1f} MiB peak")
    with tempfile.TemporaryDirectory() as folder:
        proteins = Path(folder) / "proteins.seq"
        protein_file(proteins)
        # The peak of the command alone: measured by a parent of its own.
        measure = (
            "import resource, subprocess, sys; "
            "subprocess.run(sys.argv[1:], check=True, capture_output=True); "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)"
        )
        command = [sys.executable, "-m", "quarn_miner", "mine", str(proteins), "-q"]
        done = subprocess.run(
            [sys.executable, "-c", measure, *command], capture_output=True, text=True, check=True
        )
        peak = int(done.stdout)
        size = proteins.stat().st_size
        print(
            f"  {'quarn-miner mine, ' + f'{size / 2**20:.1f} MB of proteins':<40}"
            f"{peak / 2**20:>10.1f} MiB peak"
        )


def scaling(workload: Workload, runs: int) -> None:
    print(f"Scaling of module mine on {workload.name}")
    databases = {scale: workload.database(scale) for scale in (1, 2, 4)}
    miner = workload.miner()
    seconds = medians(
        {str(scale): lambda db=db: miner.mine(db) for scale, db in databases.items()}, runs
    )
    for scale in (1, 2, 4):
        growth = (
            [ratio("the previous", seconds[str(scale)], seconds[str(scale // 2)])]
            if scale > 1
            else []
        )
        row(f"{scale}x ({len(databases[scale])} sequences)", seconds[str(scale)], *growth)


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    print(f"{THREADS} threads; medians of {runs} runs")
    for workload in WORKLOADS:
        mining(workload, runs)
    locating(WORKLOADS[0], runs)
    results()
    reading(runs)
    if importlib.util.find_spec("pyarrow") is None:
        print("Event tables: skipped, as pyarrow (Debian's python3-pyarrow) is not installed")
    else:
        tables(runs)
    tokens(runs)
    memory()
    scaling(WORKLOADS[0], runs)


if __name__ == "__main__":
    main()
