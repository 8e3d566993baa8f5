"""Databases cut into shards held by the workers of a Dask cluster.

Each shard lives on one worker as a Dask actor, `ShardActor`, that holds its
sequences natively, read by the worker from its own file or sent to it once.
`quarn_miner.mine`, `project` and `project_soft` take a `DistributedDatabase`
and answer exactly as for the same sequences in one `Database`: their native
drivers run in the client and send each step of the work to all the shards
at once, and Python only carries the bytes between them.
"""

import asyncio
import bisect
import itertools
import logging
import os
import secrets
import time
from collections.abc import Iterable, Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass, replace
from typing import Any, Self

import dask
from distributed import Client, Future, LocalCluster, get_worker

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner._engine import Progress
from quarn_miner.database import Database
from quarn_miner.readers import STDIN_NAME, InputError
from quarn_miner.settings import MineSettings

__all__ = [
    "CONNECT_TIMEOUT_SECONDS",
    "TIMEOUT_SECONDS",
    "ClusterError",
    "DistributedDatabase",
    "SequenceOrigins",
    "ShardActor",
    "connected_client",
    "local_cluster",
]

# Seconds to wait for the shards to be built, or to answer one request; a
# DistributedDatabase made with `timeout` waits that long instead.
TIMEOUT_SECONDS = 300.0
# Seconds to wait for a scheduler to answer, and for its first worker.
CONNECT_TIMEOUT_SECONDS = 30.0
# Where a cluster started here listens: reachable from this machine only.
LOOPBACK = "127.0.0.1"
# How often a wait for the shards looks whether one was lost, so that a lost
# worker fails the call at once rather than at the timeout.
LOSS_CHECK_SECONDS = 0.1


class ClusterError(RuntimeError):
    """The cluster cannot finish the work: a worker holding a shard was lost,
    a shard gave no answer in time, or there is no scheduler or worker to
    work with. The message is one line naming what failed."""


@dataclass(frozen=True, slots=True)
class ShardFiles:
    """Files for a worker to read into one shard, in order."""

    paths: list[str]


@dataclass(frozen=True, slots=True)
class ShardRows:
    """The sequences of one shard, sent as one object so that Dask does not
    walk them as a task graph."""

    sequences: list[str]


class ShardActor:
    """One shard of a `DistributedDatabase`, held by a worker as a Dask
    actor: its native database and the native shard that answers the
    drivers' requests with the worker's threads."""

    def __init__(self, source: ShardFiles | ShardRows) -> None:
        if isinstance(source, ShardFiles):
            self._database = Database.from_files(source.paths)
        else:
            self._database = Database(source.sequences)
        self._threads = get_worker().state.nthreads
        self._shard = _engine.Shard(self._database, self._threads)

    def size(self) -> int:
        return len(self._database)

    def handle(self, request: bytes) -> bytes:
        return self._shard.handle(request)

    def end_session(self, session: int) -> None:
        self._shard.end_session(session)

    def origins(self, indices: list[int]) -> list[tuple[str, int] | None]:
        """The file and line of each sequence, by its index in the shard."""
        return [self._database.origin(index) for index in indices]

    def distinct_symbols(self) -> str:
        return self._database.distinct_symbols

    def translate(self, table: bytes) -> None:
        """Replaces each symbol by its byte in `table`."""
        self._database = self._database.translated(table)
        self._shard = _engine.Shard(self._database, self._threads)


@dataclass(frozen=True, slots=True)
class _Shard:
    """A shard as the client knows it."""

    # The actor's future keeps the actor alive; its status tells whether the
    # worker still holds it.
    future: Future
    # The handle that calls the actor's methods.
    actor: Any
    worker: str
    # What it holds, for messages: its files, or its range of sequences.
    held: str
    files: list[str]
    size: int = 0

    def lost(self) -> bool:
        return bool(self.future.status != "finished")


@dataclass(frozen=True, slots=True)
class SequenceOrigins:
    """The files of a database and the file and line of some of its
    sequences, as `DistributedDatabase.origins` fetched them: what the
    writers of `quarn_miner.output` need to tell where sequences stand."""

    files: list[str]
    fetched: dict[int, tuple[str, int] | None]

    def origin(self, index: int) -> tuple[str, int] | None:
        """The file and line of sequence `index`, one of those fetched; None
        for a database not read from files."""
        return self.fetched[index]


class DistributedDatabase:
    """A database whose sequences lie in shards on the workers of a Dask
    cluster, numbered in the order of the shards as one `Database` of the
    same sequences numbers them.

    Make one with `from_files` (each worker reads its own files) or
    `from_sequences`, and give it to `quarn_miner.mine`, `project` or
    `project_soft`. Every wait on the cluster ends after `timeout` seconds
    with a `ClusterError`, as does at once the loss of a worker that holds a
    shard. `round_trips` is the number of requests that the last `mine`
    sent to the shards, 0 before the first.

    The client must be a synchronous one; the shards answer faster without
    the scheduler in between, with `Client(..., direct_to_workers=True)`."""

    def __init__(self, client: Client, shards: Sequence[_Shard], timeout: float) -> None:
        self._client = client
        self._shards = list(shards)
        self._firsts = [0]
        for shard in self._shards:
            self._firsts.append(self._firsts[-1] + shard.size)
        self.timeout = timeout
        self.round_trips = 0

    @classmethod
    def from_files(
        cls,
        client: Client,
        paths: Iterable[str | os.PathLike[str]],
        *,
        timeout: float | None = None,
    ) -> Self:
        """The files cut into runs of files, one run to each worker while
        there are files left, each read into one shard by its worker; the
        paths must name the files as the workers see them. The sequences are
        numbered across the files in the order given, then by line, and the
        first file that cannot be read or holds a line that is no sequence
        raises the `InputError` that `Database.from_files` raises."""
        wait = _timeout(timeout)
        names = [os.fsdecode(path) for path in paths]
        if "-" in names:
            raise InputError(f"{STDIN_NAME}: a cluster reads files, not standard input")
        if not names:
            return cls.from_sequences(client, [], shards=1, timeout=wait)
        workers = _workers(client)
        shards = []
        first = 0
        # A worker works on one request at a time: more shards on it would
        # only add messages.
        for number, size in enumerate(_sizes(min(len(workers), len(names)), len(names))):
            run = names[first : first + size]
            first += size
            future = client.submit(
                ShardActor, ShardFiles(run), actor=True, workers=[workers[number]], pure=False
            )
            held = run[0] if len(run) == 1 else f"{run[0]} to {run[-1]}"
            shards.append(_Shard(future, None, workers[number], f"shard {number} ({held})", run))
        return cls._built(client, shards, wait)

    @classmethod
    def from_sequences(
        cls,
        client: Client,
        sequences: Database | Iterable[str | Iterable[str]],
        shards: int | Sequence[int] | None = None,
        *,
        timeout: float | None = None,
    ) -> Self:
        """The sequences cut into contiguous shards, spread over the workers
        in turn: `shards` shards of sizes as equal as can be (some empty when
        there are more shards than sequences), or shards of the sizes that
        `shards` lists; by default one shard per worker."""
        wait = _timeout(timeout)
        # Checked here, with the errors of one Database.
        database = sequences if isinstance(sequences, Database) else Database(sequences)
        workers = _workers(client)
        bounds = list(
            itertools.accumulate(
                _sizes(len(workers) if shards is None else shards, len(database)), initial=0
            )
        )
        placed = []
        for number, (first, end) in enumerate(itertools.pairwise(bounds)):
            worker = workers[number % len(workers)]
            held = f"sequences {first} to {end - 1}" if end > first else "no sequences"
            rows = ShardRows([database[index] for index in range(first, end)])
            try:
                scattered = client.scatter(rows, workers=[worker], hash=False, timeout=wait)
            except TimeoutError:
                raise ClusterError(
                    f"shard {number} ({held}) did not reach worker {worker} within {wait:g} s"
                ) from None
            future = client.submit(ShardActor, scattered, actor=True, workers=[worker], pure=False)
            placed.append(_Shard(future, None, worker, f"shard {number} ({held})", []))
        return cls._built(client, placed, wait)

    @classmethod
    def _built(cls, client: Client, shards: list[_Shard], timeout: float) -> Self:
        """The database of the actors being built; the first to fail, in
        shard order, raises the error that building it raised."""
        if client.asynchronous:
            raise TypeError("a DistributedDatabase needs a synchronous Client")
        deadline = time.monotonic() + timeout
        built = []
        # An actor's handle reaches its worker through the current client.
        with client.as_current():
            for shard in shards:
                try:
                    actor = shard.future.result(timeout=max(0.0, deadline - time.monotonic()))
                except TimeoutError:
                    raise ClusterError(
                        f"{shard.held} was not ready on worker {shard.worker} within {timeout:g} s"
                    ) from None
                built.append(replace(shard, actor=actor))
        sizes = cls(client, built, timeout)._on_shards("size", [()] * len(built))
        return cls(
            client,
            [replace(shard, size=size) for shard, size in zip(built, sizes, strict=True)],
            timeout,
        )

    def __len__(self) -> int:
        return self._firsts[-1]

    def __repr__(self) -> str:
        return f"<DistributedDatabase of {len(self)} sequences in {len(self._shards)} shards>"

    @property
    def sizes(self) -> list[int]:
        """The number of sequences of each shard, in shard order."""
        return [shard.size for shard in self._shards]

    @property
    def files(self) -> list[str]:
        """The files read, in order; none for a database not read from files."""
        return [name for shard in self._shards for name in shard.files]

    @property
    def distinct_symbols(self) -> str:
        """Every symbol that occurs, once, in code order."""
        found = self._on_shards("distinct_symbols", [()] * len(self._shards))
        return "".join(sorted(set().union(*found)))

    def origin(self, index: int) -> tuple[str, int] | None:
        """The file and line, from 1, of sequence `index`; None for a
        database not read from files. `origins` fetches many at once."""
        return self.origins([index]).origin(index)

    def origins(self, indices: Iterable[int]) -> SequenceOrigins:
        """The file and line of each sequence of `indices`, asked of the
        shards that hold them all at once."""
        wanted = sorted(set(indices))
        for index in wanted[:1] + wanted[-1:]:
            if not 0 <= index < len(self):
                raise IndexError(f"no sequence {index} in a database of {len(self)}")
        if not self.files:
            return SequenceOrigins([], dict.fromkeys(wanted))
        by_shard: dict[int, list[int]] = {}
        for index in wanted:
            by_shard.setdefault(bisect.bisect_right(self._firsts, index) - 1, []).append(index)
        found = self._on_shards(
            "origins",
            [
                ([index - self._firsts[number] for index in indices],)
                for number, indices in by_shard.items()
            ],
            [self._shards[number] for number in by_shard],
        )
        fetched: dict[int, tuple[str, int] | None] = {}
        for indices, origins in zip(by_shard.values(), found, strict=True):
            fetched.update(zip(indices, origins, strict=True))
        return SequenceOrigins(self.files, fetched)

    def translate(self, table: bytes) -> None:
        """Replaces, on every shard, each symbol by its byte in `table` (256
        bytes, as `Database.translated` takes)."""
        self._on_shards("translate", [(table,)] * len(self._shards))

    def mine_sharded(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[Pattern]:
        """What `quarn_miner.mine` finds in this database."""
        session = secrets.randbits(63)
        try:
            patterns, self.round_trips = _engine.mine_sharded(
                self._exchange,
                self.sizes,
                settings,
                session=session,
                exact=exact,
                progress=progress,
            )
        finally:
            self._end_session(session)
        return patterns

    def project_sharded(self, pattern: bytes, *, duration: float) -> dict[int, tuple[int, int]]:
        """What `quarn_miner.project` finds in this database."""
        return _engine.project_sharded(self._exchange, self.sizes, pattern, duration=duration)

    def project_soft_sharded(
        self, pattern: bytes, *, tolerance: float
    ) -> dict[int, tuple[int, int]]:
        """What `quarn_miner.project_soft` finds in this database."""
        return _engine.project_soft_sharded(
            self._exchange, self.sizes, pattern, tolerance=tolerance
        )

    def _exchange(self, request: bytes) -> list[bytes]:
        """The native drivers' link: the request to every shard, their
        replies in shard order."""
        replies: list[bytes] = self._on_shards("handle", [(request,)] * len(self._shards))
        return replies

    def _end_session(self, session: int) -> None:
        """Drops what a search left on the shards that still answer; one
        that does not has lost it anyway."""
        alive = [shard for shard in self._shards if not shard.lost()]
        try:
            self._on_shards("end_session", [(session,)] * len(alive), alive)
        except ClusterError:
            pass

    def _on_shards(
        self,
        method: str,
        arguments: Sequence[tuple[object, ...]],
        shards: Sequence[_Shard] | None = None,
    ) -> list[Any]:
        """Calls `method` of the actor of each shard (all by default) with
        its arguments, all at once, and gives their answers in shard order."""
        asked = self._shards if shards is None else shards
        for shard in asked:
            if shard.lost():
                raise _lost(shard)
        answers: list[Any] = self._client.sync(self._answers, method, asked, arguments)
        return answers

    async def _answers(
        self, method: str, shards: Sequence[_Shard], arguments: Sequence[tuple[object, ...]]
    ) -> list[Any]:
        async def call(shard: _Shard, shard_arguments: tuple[object, ...]) -> Any:
            return await getattr(shard.actor, method)(*shard_arguments)

        calls = {
            asyncio.ensure_future(call(shard, shard_arguments)): shard
            for shard, shard_arguments in zip(shards, arguments, strict=True)
        }
        loop = asyncio.get_running_loop()
        deadline = loop.time() + self.timeout
        pending = set(calls)
        try:
            while pending:
                done, pending = await asyncio.wait(
                    pending,
                    timeout=max(0.0, min(LOSS_CHECK_SECONDS, deadline - loop.time())),
                    return_when=asyncio.FIRST_EXCEPTION,
                )
                for task, shard in calls.items():
                    if task in done and (error := task.exception()) is not None:
                        raise _lost(shard) if shard.lost() or isinstance(error, OSError) else error
                waiting = [shard for task, shard in calls.items() if task in pending]
                for shard in waiting:
                    if shard.lost():
                        raise _lost(shard)
                if waiting and loop.time() >= deadline:
                    raise ClusterError(
                        f"{waiting[0].held} on worker {waiting[0].worker} gave no answer "
                        f"within {self.timeout:g} s"
                    )
        finally:
            for task in pending:
                task.cancel()
        return [task.result() for task in calls]


def _lost(shard: _Shard) -> ClusterError:
    return ClusterError(f"lost worker {shard.worker}, which held {shard.held}")


def _sizes(shards: int | Sequence[int], sequences: int) -> list[int]:
    """The size of each shard: `shards` of them as equal as can be, or the
    sizes listed, which must add up to the number of sequences."""
    if isinstance(shards, bool) or not isinstance(shards, int | Sequence):
        raise TypeError(
            f"shards must be a whole number or a list of sizes, not {type(shards).__name__}"
        )
    if isinstance(shards, int):
        if shards < 1:
            raise ValueError(f"shards must be at least 1, not {shards}")
        return [
            (number + 1) * sequences // shards - number * sequences // shards
            for number in range(shards)
        ]
    sizes = list(shards)
    if not sizes or not all(
        isinstance(size, int) and not isinstance(size, bool) and size >= 0 for size in sizes
    ):
        raise ValueError(f"shard sizes must be whole numbers of at least 0, not {sizes}")
    if sum(sizes) != sequences:
        raise ValueError(f"the shard sizes add up to {sum(sizes)}, not to {sequences} sequences")
    return sizes


def _timeout(timeout: float | None) -> float:
    wait = TIMEOUT_SECONDS if timeout is None else timeout
    if not wait > 0:
        raise ValueError(f"timeout must be a number of seconds above 0, not {wait}")
    return float(wait)


def _workers(client: Client) -> list[str]:
    """The addresses of the client's workers, in order, once there is one."""
    try:
        client.wait_for_workers(1, timeout=CONNECT_TIMEOUT_SECONDS)
    except TimeoutError:
        raise ClusterError(
            f"no worker joined the scheduler at {client.scheduler_info()['address']} within "
            f"{CONNECT_TIMEOUT_SECONDS:g} s"
        ) from None
    return sorted(client.scheduler_info()["workers"])


def _quiet() -> None:
    """Keeps the log of Dask in this process off standard error: the
    command line tells what went wrong in one line."""
    logging.getLogger("distributed").setLevel(logging.CRITICAL)


@contextmanager
def local_cluster(workers: int, threads: int = 1) -> Iterator[Client]:
    """A client of a new cluster on this machine: `workers` worker processes
    of `threads` threads each, listening on the loopback interface only,
    without dashboard or log output, stopped at the end. Dask's log in this
    process goes quiet too."""
    _quiet()
    with (
        # Dask sets a low MALLOC_TRIM_THRESHOLD_ for its workers, which fixes
        # glibc's mmap threshold too: every large buffer of a request then
        # costs fresh pages, and the shards run much slower.
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": None}),
        LocalCluster(
            n_workers=workers,
            threads_per_worker=threads,
            processes=True,
            host=LOOPBACK,
            dashboard_address=None,
            # Without a dashboard the scheduler still serves its health over
            # HTTP: on a free port of the loopback interface, not on 8787.
            scheduler_kwargs={"dashboard_address": f"{LOOPBACK}:0"},
            silence_logs=logging.CRITICAL,
            timeout=CONNECT_TIMEOUT_SECONDS,
        ) as cluster,
        Client(cluster, direct_to_workers=True, timeout=CONNECT_TIMEOUT_SECONDS) as client,
    ):
        yield client


@contextmanager
def connected_client(address: str) -> Iterator[Client]:
    """A client of the running cluster whose scheduler listens at `address`,
    closed at the end. Dask's log in this process goes quiet."""
    _quiet()
    try:
        client = Client(address, direct_to_workers=True, timeout=CONNECT_TIMEOUT_SECONDS)
    except ValueError as error:
        raise ClusterError(f"{address!r} is no scheduler address: {error}") from None
    except OSError:
        raise ClusterError(
            f"no scheduler answered at {address} within {CONNECT_TIMEOUT_SECONDS:g} s"
        ) from None
    with client:
        yield client
