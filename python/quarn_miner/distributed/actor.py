"""A shard on its worker: the Dask actor that holds it, and the handle
through which the client calls it."""

from collections.abc import Awaitable
from dataclasses import dataclass
from typing import Protocol

from distributed import get_worker

from quarn_miner import _engine
from quarn_miner.database import Database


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


class ShardActorHandle(Protocol):
    """A `ShardActor` as the client sees it through Dask: each method sends
    the call to the worker, and its answer is awaited."""

    def size(self) -> Awaitable[int]: ...

    def handle(self, request: bytes) -> Awaitable[bytes]: ...

    def end_session(self, session: int) -> Awaitable[None]: ...

    def origins(self, indices: list[int]) -> Awaitable[list[tuple[str, int] | None]]: ...

    def distinct_symbols(self) -> Awaitable[str]: ...

    def translate(self, table: bytes) -> Awaitable[None]: ...
