"""A database on a Dask cluster: every operation gives what one Database of
the same sequences gives, the workers read the files themselves, and bad
input, a lost or silent worker and the command line's cluster options each
end in one clear line."""

import http.server
import itertools
import json
import os
import random
import re
import signal
import socket
import subprocess
import sys
import threading
import time
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import Any, cast

import numpy
import pytest
from distributed import Client, LocalCluster
from distributed.client import VersionsDict
from hypothesis import given, settings
from hypothesis import strategies as st

import _quarn_miner
import quarn_miner
import quarn_miner.cli.mining
import quarn_miner.distributed.connection
import quarn_miner.distributed.database
import reference
from helpers import mined_fields, native_settings, run
from quarn_miner import (
    Database,
    InputError,
    Occurrences,
    _engine,
    mine,
    project,
    project_soft,
)
from quarn_miner.cli import main
from quarn_miner.distributed import LOOPBACK, ClusterError, DistributedDatabase, connected_client
from quarn_miner.distributed.fanout import on_shards
from quarn_miner.distributed.occurrences import ShardedOccurrences
from quarn_miner.distributed.splitting import (
    BYTE_ORDER_MARK,
    file_size,
    lines_before,
    read_pieces,
    shard_pieces,
)
from quarn_miner.planted import planted_database
from strategies import SYMBOLS, mining_settings

# Every wait of these tests on a cluster ends well within pytest's patience.
WAIT_SECONDS = 60.0


def cluster(workers: int = 2) -> LocalCluster:
    return LocalCluster(
        n_workers=workers,
        threads_per_worker=1,
        processes=True,
        host=LOOPBACK,
        dashboard_address=None,
        scheduler_kwargs={"dashboard_address": f"{LOOPBACK}:0"},
    )


@pytest.fixture(scope="session")
def client() -> Iterator[Client]:
    with cluster() as local, Client(local, direct_to_workers=True) as client:
        client.wait_for_workers(2, timeout=WAIT_SECONDS)
        yield client


@pytest.fixture
def doomed_client() -> Iterator[Client]:
    """A cluster of its own, for a test that kills or stops one of its workers."""
    with cluster() as local, Client(local, direct_to_workers=True) as client:
        client.wait_for_workers(2, timeout=WAIT_SECONDS)
        yield client


def cut_sizes(length: int, cuts: list[int]) -> list[int]:
    """The sizes of the shards that the cut points make, empty ones too."""
    bounds = [0, *sorted(min(cut, length) for cut in cuts), length]
    return [end - start for start, end in itertools.pairwise(bounds)]


@settings(max_examples=60, deadline=None)
@given(
    # The reference's symbols that a Database takes, mostly the first
    # letters, in enough sequences for several shards.
    st.lists(
        st.lists(SYMBOLS.filter(lambda symbol: "!" <= symbol <= "~"), max_size=8), max_size=10
    ),
    st.lists(st.integers(0, 8), max_size=4),
    mining_settings(),
    st.lists(SYMBOLS, max_size=4),
    st.sampled_from([0.0, 1.0, 1.5, 2.0, 3.5, -1.0, float("nan")]),
)
def test_every_operation_on_shards_is_one_databases(
    client: Client,
    rows: list[list[str]],
    cuts: list[int],
    search: reference.Settings,
    symbols: list[str],
    setting: float,
) -> None:
    local = Database(rows)
    sharded = DistributedDatabase.from_sequences(
        client, rows, shards=cut_sizes(len(rows), cuts), timeout=WAIT_SECONDS
    )
    assert len(sharded) == len(local)
    # Every setting the native search takes, past those the package's take.
    native = native_settings(search.options())
    for exact in (True, False):
        mined = cast(
            list[tuple[str, int, Occurrences, str]],
            _engine.mine(local, native, exact=exact, threads=1),
        )
        expected = [mined_fields(p) for p in mined]
        found = sharded.mine_sharded(native, exact=exact, progress=None)
        assert [mined_fields(p) for p in found] == expected
    pattern = "".join(symbols).encode("latin-1")
    assert sharded.project_sharded(pattern, duration=setting) == _engine.project(
        local, pattern, duration=setting, threads=1
    )
    assert sharded.project_soft_sharded(pattern, tolerance=setting) == _engine.project_soft(
        local, pattern, tolerance=setting, threads=1
    )


# Four files as one database: comments, blank lines and white space around
# sequences to skip, and an empty file between them.
FILES = {
    "one.seq": "# events\nabcab\n\nbcabc\n",
    "empty.seq": "",
    "two.seq": "cabca\n  abcca  \n# done\n",
    "three.seq": "bcab\nca\n",
}
SEARCH: dict[str, Any] = {
    "alpha": 3,
    "min_size": 2,
    "max_size": 4,
    "duration": 2.0,
    "k": 6,
    "sort_alpha": False,
}


def written(folder: Path, contents: dict[str, str | bytes | None]) -> list[str]:
    """The paths of the files, written with their contents; None leaves a
    file missing."""
    paths = []
    for name, content in contents.items():
        path = folder / name
        if isinstance(content, str):
            path.write_text(content)
        elif content is not None:
            path.write_bytes(content)
        paths.append(str(path))
    return paths


def test_files_are_read_by_the_workers_and_numbered_as_one_database(
    client: Client, tmp_path: Path
) -> None:
    paths = written(tmp_path, dict(FILES))
    local = Database.from_files(paths)
    sharded = DistributedDatabase.from_files(client, paths, timeout=WAIT_SECONDS)
    # Cut at byte 26 of 53, moved on to the start of the second line of
    # two.seq: one.seq, empty.seq and a line of two.seq, then the rest.
    assert (len(sharded), sharded.files, sharded.sizes) == (len(local), local.files, [3, 3])
    every = range(len(local))
    assert sharded.origins(every).fetched == {index: local.origin(index) for index in every}
    assert sharded.origin(5) == local.origin(5) == (paths[3], 2)
    assert sharded.distinct_symbols == local.distinct_symbols
    assert sharded.round_trips == 0
    found = mine(sharded, **SEARCH)
    assert [mined_fields(p) for p in found] == [mined_fields(p) for p in mine(local, **SEARCH)]
    assert sharded.round_trips > 0


def test_mined_projections_stay_on_the_shards_until_read(client: Client) -> None:
    rows = ["abcab", "bcabc", "cabca", "abcca", "bacab", "ccab"]
    sharded = DistributedDatabase.from_sequences(client, rows, shards=3, timeout=WAIT_SECONDS)
    found = mine(sharded, **SEARCH)
    expected = mine(Database(rows), **SEARCH)
    best = found[-1].projection
    assert isinstance(best, ShardedOccurrences)
    # Its size needs no fetch.
    assert found[-1].found_in == expected[-1].found_in
    assert repr(best).endswith("kept on the shards until read>")
    assert best == expected[-1].projection
    assert repr(best) == repr(expected[-1].projection)
    assert numpy.asarray(best.starts).tolist() == [
        start for start, _ in expected[-1].projection.values()
    ]
    # Every pattern reads its own columns, however the search ordered them.
    assert [dict(p.projection) for p in found] == [dict(p.projection) for p in expected]


def test_located_results_are_the_shards_columns(client: Client) -> None:
    rows = ["abcab", "bcabc", "cabca", "abcca", "bacab", "ccab"]
    sharded = DistributedDatabase.from_sequences(client, rows, shards=4, timeout=WAIT_SECONDS)
    located = project(sharded, "cab", duration=2.0)
    assert type(located) is Occurrences
    assert located == project(Database(rows), "cab", duration=2.0)
    soft = project_soft(sharded, "cab", tolerance=1.0)
    assert type(soft) is Occurrences
    assert soft == project_soft(Database(rows), "cab", tolerance=1.0)


@pytest.mark.parametrize(
    "contents",
    [
        {"a.seq": "ab\n", "b.seq": "ab\na b\n"},
        {"a.seq": "ab\n", "b.seq": b"ab\nb\xffa\n"},
        {"a.seq": "ab\n", "b.seq": "ab\nbé\n"},
        # Of two bad files, the first in order is told.
        {"a.seq": "ab\n", "b.seq": "a\tb\n", "c.seq": None},
        # Text that is not UTF-8 is told first in its file, though another
        # shard holds it.
        {"a.seq": b"a b\n" + b"abc\n" * 20 + b"b\xffa\n"},
    ],
    ids=["space", "utf-8", "above 127", "first of two", "utf-8 first in its file"],
)
def test_bad_files_raise_what_one_database_raises(
    client: Client, tmp_path: Path, contents: dict[str, str | bytes | None]
) -> None:
    paths = written(tmp_path, contents)
    with pytest.raises(InputError) as expected:
        Database.from_files(paths)
    with pytest.raises(InputError) as raised:
        DistributedDatabase.from_files(client, paths, timeout=WAIT_SECONDS)
    assert str(raised.value) == str(expected.value)
    assert str(tmp_path) in str(raised.value)


def test_a_file_that_a_worker_cannot_read_names_the_worker_and_the_whole_path(
    client: Client, tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    written(tmp_path, {"a.seq": "ab\n" * 10})
    monkeypatch.chdir(tmp_path)
    with pytest.raises(InputError) as raised:
        DistributedDatabase.from_files(client, ["a.seq", "missing.seq"], timeout=WAIT_SECONDS)
    worker = sorted(client.scheduler_info()["workers"])[1]
    assert str(raised.value) == (
        f"worker {worker} could not read {tmp_path / 'missing.seq'}: No such file or directory"
    )


@pytest.mark.parametrize("paths", ["events.txt", b"events.txt", Path("events.txt")])
def test_a_single_path_is_no_list_of_paths(client: Client, paths: Any) -> None:
    single = f"not a single {type(paths).__name__}$"
    with pytest.raises(TypeError, match=f"^paths must be an iterable of paths, {single}"):
        DistributedDatabase.from_files(client, paths)
    with pytest.raises(TypeError, match=f"^sources must be an iterable of paths, {single}"):
        Database.from_files(paths)


# Lines of every kind a file may hold, and their ends.
LINES = [b"ab", b"cabca", b"", b"  ", b"# ab", b" bca\t", b"b" * 30]
LINE_ENDS = [b"\n", b"\r\n"]


def file_contents(draw: random.Random) -> bytes:
    """A file of lines of every kind, some with a byte order mark or no
    final line end."""
    content = b"".join(
        draw.choice(LINES) + draw.choice(LINE_ENDS) for _ in range(draw.randrange(13))
    )
    if draw.random() < 0.5:
        content = content.rstrip(b"\r\n")
    return (BYTE_ORDER_MARK if draw.random() < 0.5 else b"") + content


# A generator of its own: the threads of a live Dask client draw from the
# random module's, which Hypothesis takes for a strategy that does.
@pytest.mark.parametrize("seed", range(40))
def test_the_pieces_of_the_shards_are_the_files_read_whole(tmp_path: Path, seed: int) -> None:
    draw = random.Random(seed)
    contents = [file_contents(draw) for _ in range(draw.randint(1, 4))]
    shards = draw.randint(1, 6)
    paths = written(tmp_path, {f"{number}.seq": content for number, content in enumerate(contents)})
    sizes = [file_size(path) for path in paths]
    read = [read_pieces(paths, sizes, shard_pieces(sizes, shards, n)) for n in range(shards)]
    before = lines_before([files_read for _, files_read in read], len(paths))
    sequences, origins = [], []
    for (database, files_read), lines in zip(read, before, strict=True):
        assert files_read.refusal is None
        sequences += list(database)
        for index in range(len(database)):
            origin = database.origin(index)
            assert origin is not None
            file = int(origin[0])
            origins.append((paths[file], lines.get(file, 0) + origin[1]))
    local = Database.from_files(paths)
    assert sequences == list(local)
    assert origins == [local.origin(index) for index in range(len(local))]


@pytest.mark.parametrize(
    "content",
    [
        # A byte order mark, comments, blank lines, white space around
        # sequences, Windows line ends and no line end at the end.
        b"\xef\xbb\xbfab\n# c\n\n"
        + b"".join(b"abcab" * (number % 7) + b"c\r\n" for number in range(40))
        + b"  bca",
        # The cut falls just before a line that opens with a byte order mark,
        # which a file's first line only drops: here it is refused.
        b"abc\n" * 10 + b"\xef\xbb\xbfab\n" + b"abc\n" * 8,
    ],
    ids=["lines of every kind", "byte order mark after the cut"],
)
def test_one_file_is_split_among_the_workers(
    client: Client, tmp_path: Path, content: bytes
) -> None:
    (path,) = written(tmp_path, {"one.seq": content})
    if BYTE_ORDER_MARK in content[1:]:
        with pytest.raises(InputError) as refused:
            Database.from_file(path)
        with pytest.raises(InputError) as raised:
            DistributedDatabase.from_files(client, [path], timeout=WAIT_SECONDS)
        assert str(raised.value) == str(refused.value)
        return
    local = Database.from_file(path)
    sharded = DistributedDatabase.from_files(client, [path], timeout=WAIT_SECONDS)
    assert len(sharded.sizes) == 2
    assert all(sharded.sizes)
    every = range(len(local))
    assert sharded.origins(every).fetched == {index: local.origin(index) for index in every}
    assert [mined_fields(p) for p in mine(sharded, **SEARCH)] == [
        mined_fields(p) for p in mine(local, **SEARCH)
    ]


def test_a_file_name_that_is_no_utf8_reads_back_as_given(client: Client, tmp_path: Path) -> None:
    path = os.fsencode(tmp_path) + b"/\xff\xfe.seq"
    with open(path, "wb") as file:
        file.write(b"ab\nba\n")
    name = os.fsdecode(path)
    local = Database.from_file(path)
    assert (local.files, local.origin(1)) == ([name], (name, 2))
    sharded = DistributedDatabase.from_files(client, [path], timeout=WAIT_SECONDS)
    assert (sharded.files, sharded.origins([0, 1]).fetched) == (
        [name],
        {0: (name, 1), 1: (name, 2)},
    )


def test_standard_input_is_no_file_for_a_cluster(client: Client, tmp_path: Path) -> None:
    with pytest.raises(InputError, match=r"^<stdin>: a cluster reads files, not standard input$"):
        DistributedDatabase.from_files(client, [*written(tmp_path, {"a.seq": "ab\n"}), "-"])


@pytest.mark.parametrize(
    ("shards", "sizes"),
    [(None, [2, 3]), (1, [5]), (3, [1, 2, 2]), (7, [0, 1, 1, 0, 1, 1, 1]), ([0, 5, 0], [0, 5, 0])],
)
def test_sequences_are_cut_into_contiguous_shards(
    client: Client, shards: int | list[int] | None, sizes: list[int]
) -> None:
    rows = ["ab", "b", "", "ba", "abc"]
    sharded = DistributedDatabase.from_sequences(client, rows, shards, timeout=WAIT_SECONDS)
    assert sharded.sizes == sizes
    assert (sharded.files, sharded.origin(4)) == ([], None)
    assert project(sharded, "ab", duration=2.0) == project(rows, "ab", duration=2.0)


@pytest.mark.parametrize(
    ("rows", "shards", "error", "message"),
    [
        (["ab"], 0, ValueError, "shards must be at least 1, not 0"),
        (["ab"], True, TypeError, "shards must be a whole number or a list of sizes, not bool"),
        (
            ["ab"],
            [2, -1],
            ValueError,
            r"shard sizes must be whole numbers of at least 0, not \[2, -1\]",
        ),
        (["ab", "b"], [1], ValueError, "the shard sizes add up to 1, not to 2 sequences"),
        # The rows are checked as one Database checks them.
        (
            ["ab", 5],
            None,
            TypeError,
            "a sequence must be a str or an iterable of one-character str, not int",
        ),
    ],
)
def test_wrong_shards_or_rows_are_refused(
    client: Client, rows: list[Any], shards: Any, error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=f"^{message}$"):
        DistributedDatabase.from_sequences(client, rows, shards)


def test_threads_do_not_apply_to_a_cluster(client: Client) -> None:
    sharded = DistributedDatabase.from_sequences(client, ["ab"])
    with pytest.raises(ValueError, match=r"^threads does not apply to a DistributedDatabase"):
        project(sharded, "ab", duration=2.0, threads=2)


def test_shards_translate_their_symbols(client: Client) -> None:
    rows = ["ACGTACGT", "CGTACGTA", "TTACGGAC", "GTAC"]
    table = bytes.maketrans(b"ACGT", b"abcd")
    sharded = DistributedDatabase.from_sequences(client, rows, shards=3)
    assert sharded.distinct_symbols == "ACGT"
    sharded.translate(table)
    local = Database(rows).translated(table)
    assert sharded.distinct_symbols == "abcd"
    search = {**SEARCH, "alpha": 4}
    assert [mined_fields(p) for p in mine(sharded, **search)] == [
        mined_fields(p) for p in mine(local, **search)
    ]


def test_a_cluster_without_workers_is_told_after_the_connect_timeout(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    monkeypatch.setattr(quarn_miner.distributed.connection, "CONNECT_TIMEOUT_SECONDS", 0.5)
    with (
        cluster(workers=0) as empty,
        Client(empty) as client,
        pytest.raises(ClusterError) as raised,
    ):
        DistributedDatabase.from_sequences(client, ["ab"])
    assert str(raised.value) == (
        f"no worker joined the scheduler at {empty.scheduler_address} within 0.5 s"
    )


def worker_process(client: Client, address: str) -> int:
    pid: int = client.run(os.getpid, workers=[address])[address]
    return pid


def planted(client: Client, timeout: float) -> DistributedDatabase:
    """A database long enough for a search of many round trips, its second
    shard on the second worker."""
    rows = planted_database(sequences=400, length=30, alpha=6, motifs=["abcd", "fcae"], seed=3)
    return DistributedDatabase.from_sequences(client, rows, timeout=timeout)


OPERATIONS: dict[str, Callable[[DistributedDatabase], object]] = {
    "mine": lambda database: mine(database, **SEARCH, exact=True),
    "best-first": lambda database: mine(database, **SEARCH, exact=False),
    "project": lambda database: project(database, "abcd", duration=2.0),
    "project-soft": lambda database: project_soft(database, "abcd", tolerance=1.0),
}


@pytest.mark.parametrize(
    ("operation", "calls_before"),
    [("mine", 3), ("best-first", 1), ("project", 0)],
)
def test_a_lost_worker_fails_the_call_naming_its_shard(
    doomed_client: Client, monkeypatch: pytest.MonkeyPatch, operation: str, calls_before: int
) -> None:
    sharded = planted(doomed_client, WAIT_SECONDS)
    victim = sorted(doomed_client.scheduler_info()["workers"])[1]
    pid = worker_process(doomed_client, victim)
    exchange = DistributedDatabase._exchange
    calls = 0

    def killing(database: DistributedDatabase, request: bytes, **link: bool) -> list[bytes]:
        """Kills the worker of the second shard before the chosen request."""
        nonlocal calls
        if calls == calls_before:
            os.kill(pid, signal.SIGKILL)
        calls += 1
        return exchange(database, request, **link)

    monkeypatch.setattr(DistributedDatabase, "_exchange", killing)
    lost = f"lost worker {victim}, which held shard 1 (sequences 200 to 399)"
    with pytest.raises(ClusterError) as raised:
        OPERATIONS[operation](sharded)
    assert str(raised.value) == lost
    assert calls == calls_before + 1
    # The database stays broken, and says so.
    with pytest.raises(ClusterError) as again:
        OPERATIONS["project-soft"](sharded)
    assert str(again.value) == lost


@pytest.mark.parametrize("operation", ["mine", "project"])
def test_a_silent_worker_fails_the_call_at_the_timeout(
    doomed_client: Client, monkeypatch: pytest.MonkeyPatch, operation: str
) -> None:
    waits = []

    def told(client: Client, calls: Any, timeout: float) -> Any:
        """Tells how each wait on the shards ended."""
        try:
            answers = on_shards(client, calls, timeout)
        except ClusterError:
            waits.append("no answer")
            raise
        waits.append("answered")
        return answers

    monkeypatch.setattr(quarn_miner.distributed.database, "on_shards", told)
    sharded = planted(doomed_client, WAIT_SECONDS)
    # Built unhurried; only the call under test has to be quick.
    sharded.timeout = 1.0
    victim = sorted(doomed_client.scheduler_info()["workers"])[1]
    pid = worker_process(doomed_client, victim)
    os.kill(pid, signal.SIGSTOP)
    try:
        with pytest.raises(ClusterError) as raised:
            OPERATIONS[operation](sharded)
    finally:
        os.kill(pid, signal.SIGCONT)
    assert str(raised.value) == (
        f"shard 1 (sequences 200 to 399) on worker {victim} gave no answer within 1 s"
    )
    # Nothing waits on the silent shard again.
    assert waits[-1] == "no answer"
    assert waits.count("no answer") == 1


def test_a_lost_scheduler_is_named(tmp_path: Path) -> None:
    with (
        dask_processes(tmp_path, workers=1) as (address, scheduler),
        Client(address, direct_to_workers=True, timeout=2) as client,
    ):
        sharded = DistributedDatabase.from_sequences(client, ["ab", "ba"], timeout=WAIT_SECONDS)
        scheduler.kill()
        scheduler.wait()
        deadline = time.monotonic() + WAIT_SECONDS
        while client.status == "running":
            assert time.monotonic() < deadline, "the client did not notice"
            time.sleep(0.05)
        # Its workers live on, and are not what failed; nor is any later call.
        for _ in range(2):
            with pytest.raises(ClusterError) as raised:
                project(sharded, "ab", duration=2.0)
            assert str(raised.value) == f"lost the scheduler at {address}"


def test_every_machine_must_run_this_version_of_quarn_miner(
    client: Client, monkeypatch: pytest.MonkeyPatch
) -> None:
    workers = sorted(client.scheduler_info()["workers"])
    installed = quarn_miner.__version__
    versions = client.get_versions

    def reported(packages: list[str]) -> Any:
        """What the cluster tells, with the package missing on the first
        worker, which runs another Python."""
        found = cast(VersionsDict, versions(packages=packages))
        found["workers"][workers[0]]["packages"].update(quarn_miner=None, python="3.13.1")
        return found

    monkeypatch.setattr(client, "get_versions", reported)
    # The scheduler, in this process, runs the client's version; the second
    # worker an older one.
    monkeypatch.setattr(quarn_miner, "__version__", "9.0.0")
    with pytest.raises(ClusterError) as raised:
        DistributedDatabase.from_sequences(client, ["ab"])
    assert str(raised.value) == (
        f"worker {workers[0]}: quarn_miner is missing (it runs Python 3.13.1); "
        f"worker {workers[1]}: quarn_miner is at {installed}, not the client's 9.0.0; start "
        "the scheduler and workers with the Python that runs this client"
    )


@pytest.fixture
def web_server() -> Iterator[str]:
    """The address of an HTTP server, where a scheduler was expected."""
    server = http.server.HTTPServer((LOOPBACK, 0), http.server.BaseHTTPRequestHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"tcp://{LOOPBACK}:{server.server_port}"
    finally:
        server.shutdown()
        server.server_close()


def free_address() -> str:
    """An address where nothing listens."""
    with socket.socket() as unused:
        unused.bind((LOOPBACK, 0))
        return f"tcp://{LOOPBACK}:{unused.getsockname()[1]}"


def test_what_is_no_scheduler_is_told_within_the_connect_timeout(
    web_server: str, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.setattr(quarn_miner.distributed.connection, "CONNECT_TIMEOUT_SECONDS", 0.5)
    nowhere = free_address()
    for address, message in [
        (nowhere, f"no scheduler answered at {nowhere} within 0.5 s"),
        (web_server, f"what listens at {web_server} does not answer as a Dask scheduler"),
    ]:
        with pytest.raises(ClusterError) as raised, connected_client(address):
            pass
        assert str(raised.value) == message


def test_the_command_line_tells_what_is_no_scheduler(
    events: dict[str, str], web_server: str
) -> None:
    status, stdout, stderr = run(["mine", events["events"], "--scheduler", web_server])
    # Under the sanitizers, their allocator warns first of the size that
    # Dask took from the reply.
    assert (status, stdout, stderr.splitlines()[-1]) == (
        1,
        "",
        f"quarn-miner mine: error: what listens at {web_server} does not answer as a Dask "
        "scheduler",
    )


EVENTS = {
    "events.txt": "abcab\nbcabc\ncabca\nabcca\n",
    "more.txt": "# more events\nbcabca\n\ncaab\n",
    "dna.txt": "ACGTACGT\nCGTACGTA\nGTACGTAC\nTTACGGAC\n",
    "bad.txt": "ab\na b\n",
}


@pytest.fixture
def events(tmp_path: Path) -> dict[str, str]:
    """The files of the command lines below, by name without extension."""
    return {Path(path).stem: path for path in written(tmp_path, dict(EVENTS))}


# Command lines that must print the same on a cluster as without one.
SAME_OUTPUT = [
    "mine {events} {more} -k 4 --occurrences",
    "mine {events} {more} -k 3 --occurrences --format json --best-first --sort-alpha",
    "project {events} {more} cab --format csv",
    # Two threads in this process, and on each worker.
    "project-soft {more} {events} cab --tolerance 1 --threads 2",
    "mine {dna} -k 3 --occurrences",
    "project {dna} CGT",
    "mine --example -k 5",
]


@pytest.mark.parametrize("command", SAME_OUTPUT)
def test_the_command_line_prints_the_same_on_a_cluster(
    events: dict[str, str], command: str
) -> None:
    arguments = command.format(**events).split()
    alone = run([*arguments, "-q"])
    assert alone[0] == 0
    assert alone[1]
    assert run([*arguments, "-q", "--workers", "2"]) == alone


@pytest.mark.parametrize(
    ("command", "message"),
    [
        # Told as without a cluster.
        ("mine {events} {bad} --workers 2", None),
        ("project-soft {events} {dna} abX --tolerance 1 --workers 1", None),
        (
            "mine - --workers 2",
            "quarn-miner mine: error: <stdin>: a cluster reads files, not standard input",
        ),
        (
            "mine {events} --workers 0",
            "quarn-miner mine: error: argument --workers: must be at least 1, not 0",
        ),
        (
            "project {events} ab --workers 2 --scheduler tcp://127.0.0.1:1",
            "quarn-miner project: error: argument --scheduler: not allowed with argument --workers",
        ),
        (
            "mine {events} --scheduler tcp://127.0.0.1:1 --threads 2",
            "quarn-miner mine: error: --threads does not go with --scheduler: each worker works "
            "with the threads it was started with",
        ),
    ],
)
def test_bad_input_on_a_cluster_gets_one_line_and_status_2(
    events: dict[str, str], command: str, message: str | None
) -> None:
    # Quiet, or the stages of a run slowed by starting a cluster come first.
    arguments = [*command.format(**events).split(), "-q"]
    status, stdout, stderr = run(arguments)
    if message is None:
        workers = arguments.index("--workers")
        assert (status, stdout, stderr) == run(arguments[:workers] + arguments[workers + 2 :])
        assert (status, stderr.count("\n")) == (2, 1)
    else:
        assert (status, stdout, stderr) == (2, "", message + "\n")


def test_a_cluster_that_cannot_be_reached_ends_the_run_with_status_1(
    events: dict[str, str],
) -> None:
    assert run(["mine", events["events"], "--scheduler", "nowhere"]) == (
        1,
        "",
        "quarn-miner mine: error: 'nowhere' is no scheduler address: missing port number in "
        "address 'nowhere'\n",
    )


LOST = "lost worker tcp://127.0.0.1:1, which held shard 0 (sequences 0 to 3)"


@pytest.mark.parametrize(
    ("work_failure", "told"),
    [
        (None, "could not stop the cluster started here: no answer in time"),
        # Stopping often fails after a worker is lost: the loss is told.
        (ClusterError(LOST), LOST),
        (InputError("events.txt:2: a bad line"), "events.txt:2: a bad line"),
    ],
)
def test_a_cluster_that_fails_to_stop_is_told_as_a_cluster_failure(
    events: dict[str, str],
    monkeypatch: pytest.MonkeyPatch,
    capsys: pytest.CaptureFixture[str],
    work_failure: Exception | None,
    told: str,
) -> None:
    stop: Callable[..., None] = LocalCluster.__exit__

    def failing_stop(cluster: LocalCluster, *failure: Any) -> None:
        stop(cluster, *failure)
        raise TimeoutError

    def failing_read(*_: object) -> None:
        assert work_failure is not None
        raise work_failure

    monkeypatch.setattr(LocalCluster, "__exit__", failing_stop)
    if work_failure is not None:
        monkeypatch.setattr(quarn_miner.cli.mining, "read_database", failing_read)
    with pytest.raises(SystemExit) as exited:
        main(["mine", events["events"], "--workers", "1", "-q"])
    assert exited.value.code == (1 if isinstance(work_failure, ClusterError | None) else 2)
    assert capsys.readouterr().err == f"quarn-miner mine: error: {told}\n"


def test_a_mine_on_a_cluster_tells_its_round_trips(events: dict[str, str]) -> None:
    status, _, stderr = run(["mine", events["events"], "--workers", "2", "--verbose"])
    assert status == 0
    stages = [re.sub(r"\d+\.\d\d s$", "T s", line) for line in stderr.splitlines()]
    assert stages[:2] == ["started 2 workers in T s", "read 4 sequences into 2 shards in T s"]
    assert re.fullmatch(r"mined 10 patterns over 3 letters with \d+ round trips in T s", stages[2])
    assert stages[3:] == ["wrote 10 patterns in T s", "stopped 2 workers in T s"]


@contextmanager
def dask_processes(folder: Path, workers: int) -> Iterator[tuple[str, subprocess.Popen[bytes]]]:
    """The address and the process of a scheduler that `dask scheduler`
    starts, with `workers` processes of `dask worker`, on free ports of the
    loopback interface, all working in `folder`."""
    address_file = folder / "scheduler.json"
    # The workers import this same package.
    packages = {Path(quarn_miner.__file__).parents[1], Path(_quarn_miner.__file__).parent}
    path = os.pathsep.join([*map(str, packages), os.environ.get("PYTHONPATH", "")])
    environment = {**os.environ, "PYTHONPATH": path}
    scheduler = [
        *("distributed.cli.dask_scheduler", "--host", LOOPBACK, "--port", "0"),
        *("--no-dashboard", "--dashboard-address", f"{LOOPBACK}:0"),
        *("--scheduler-file", str(address_file)),
    ]
    worker = [
        *("distributed.cli.dask_worker", "--scheduler-file", str(address_file)),
        *("--host", LOOPBACK, "--nthreads", "1", "--no-dashboard"),
    ]
    processes = []
    try:
        for arguments in (scheduler, *[worker] * workers):
            processes.append(
                subprocess.Popen(
                    [sys.executable, "-m", *arguments],
                    stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL,
                    env=environment,
                    cwd=folder,
                )
            )
        deadline = time.monotonic() + WAIT_SECONDS
        while not address_file.exists():
            assert time.monotonic() < deadline, "dask scheduler wrote no address"
            time.sleep(0.05)
        address: str = json.loads(address_file.read_text())["address"]
        with Client(address, timeout=WAIT_SECONDS) as client:
            client.wait_for_workers(workers, timeout=WAIT_SECONDS)
        yield address, processes[0]
    finally:
        # The workers first, each leaving while its scheduler still answers.
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory: pytest.TempPathFactory) -> Iterator[str]:
    """The address of a running cluster of two workers, which work in a
    folder of their own."""
    with dask_processes(tmp_path_factory.mktemp("cluster"), workers=2) as (address, _):
        yield address


def test_the_command_line_on_a_running_cluster(scheduler: str, events: dict[str, str]) -> None:
    for command in SAME_OUTPUT[:3]:
        arguments = [*command.format(**events).split(), "-q"]
        assert run([*arguments, "--scheduler", scheduler]) == run(arguments)


def test_relative_paths_are_read_from_the_clients_folder(
    scheduler: str, events: dict[str, str], monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.chdir(Path(events["events"]).parent)
    arguments = ["mine", "events.txt", "more.txt", "-k", "3", "--occurrences", "-q"]
    assert run([*arguments, "--scheduler", scheduler]) == run(arguments)


@pytest.mark.parametrize(
    ("command", "told"),
    [
        ("mine - --workers 2 -v", "<stdin>: a cluster reads files, not standard input"),
        (
            "project {events} {missing} ab --workers 2 -v",
            "{missing}: No such file or directory",
        ),
    ],
)
def test_input_a_cluster_cannot_read_is_told_before_one_starts(
    events: dict[str, str], tmp_path: Path, command: str, told: str
) -> None:
    names = {**events, "missing": str(tmp_path / "missing.txt")}
    assert run(command.format(**names).split()) == (
        2,
        "",
        f"quarn-miner {command.split()[0]}: error: {told.format(**names)}\n",
    )


def test_a_second_client_in_the_process_reaches_its_own_cluster(
    client: Client, scheduler: str, events: dict[str, str]
) -> None:
    paths = [events["events"], events["more"]]
    local = Database.from_files(paths)
    with Client(scheduler, direct_to_workers=True, timeout=WAIT_SECONDS) as other:
        sharded = DistributedDatabase.from_files(other, paths, timeout=WAIT_SECONDS)
        assert [mined_fields(p) for p in mine(sharded, **SEARCH)] == [
            mined_fields(p) for p in mine(local, **SEARCH)
        ]
    # The first client works on, on its own cluster.
    assert project(DistributedDatabase.from_files(client, paths), "cab", duration=2.0) == project(
        local, "cab", duration=2.0
    )


# The command line in a process where Dask cannot be imported.
WITHOUT_DASK = """
import sys
sys.modules["dask"] = sys.modules["distributed"] = None
from quarn_miner.cli import main
sys.exit(main(sys.argv[1:]))
"""


@pytest.mark.parametrize(
    ("options", "status", "told"),
    [
        ([], 0, ""),
        (
            ["--workers", "2"],
            2,
            "quarn-miner mine: error: --workers and --scheduler need dask and distributed: "
            "install them, or quarn-miner[distributed]\n",
        ),
    ],
)
def test_without_dask_only_the_cluster_options_fail(
    events: dict[str, str], options: list[str], status: int, told: str
) -> None:
    arguments = ["mine", events["events"], "-k", "2", "-q", *options]
    done = subprocess.run(
        [sys.executable, "-c", WITHOUT_DASK, *arguments],
        capture_output=True,
        text=True,
        timeout=WAIT_SECONDS,
        check=False,
    )
    assert (done.returncode, done.stderr) == (status, told)
    assert done.stdout == (run(arguments)[1] if status == 0 else "")
