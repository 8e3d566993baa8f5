"""A shard on its worker: the Dask actor that holds it, and the handle
through which the client calls it."""

from array import array
from collections.abc import Awaitable
from dataclasses import dataclass
from typing import Protocol

from distributed import get_worker

from quarn_miner import _engine
from quarn_miner.database import Database
from quarn_miner.distributed.splitting import (
    FilesRead,
    file_size,
    read_pieces,
    read_token_pieces,
    shard_pieces,
)


@dataclass(frozen=True, slots=True)
class ShardFiles:
    """Files for a worker to read its pieces of into shard `number` of
    `shards`: the absolute paths of all of them, in order; with `tokens`,
    their lines as words."""

    paths: list[str]
    number: int
    shards: int
    tokens: bool = False


@dataclass(frozen=True, slots=True)
class ShardRows:
    """The sequences of one shard, sent as one object so that Dask does not
    walk them as a task graph."""

    sequences: list[str]


@dataclass(frozen=True, slots=True)
class ShardCodes:
    """The sequences of one shard of a database of tokens, as codes of the
    whole database's vocabulary of `vocabulary_size` tokens: every
    sequence's codes (uint32) back to back, and each one's length
    (int64)."""

    codes: bytes
    lengths: bytes
    vocabulary_size: int


class ShardActor:
    """One shard of a `DistributedDatabase`, held by a worker as a Dask
    actor: its native database and the native shard that answers the
    drivers' requests with the worker's threads."""

    def __init__(self, source: ShardFiles | ShardRows | ShardCodes) -> None:
        # Files that cannot be read are told by `files_read`: an error raised
        # here would leave its trace in the worker's log.
        self._files_read = FilesRead([])
        # The tokens of a shard read from files, by its own codes, until
        # `recode` gives it the whole database's.
        self._tokens: bytes | None = None
        self._database: _engine.Database
        if isinstance(source, ShardFiles):
            sizes = [file_size(path) for path in source.paths]
            pieces = shard_pieces(sizes, source.shards, source.number)
            if source.tokens:
                self._database, self._files_read, self._tokens = read_token_pieces(
                    source.paths, sizes, pieces
                )
            else:
                self._database, self._files_read = read_pieces(source.paths, sizes, pieces)
        elif isinstance(source, ShardCodes):
            self._database = _engine.Database.from_codes(
                array("I", source.codes), array("q", source.lengths), source.vocabulary_size
            )
        else:
            self._database = Database(source.sequences)
        self._threads = get_worker().state.nthreads
        self._shard = _engine.Shard(self._database, self._threads)

    def size(self) -> int:
        """The number of sequences the shard holds."""
        return len(self._database)

    def handle(self, request: bytes) -> bytes:
        """The native shard's reply to a driver's request."""
        return self._shard.handle(request)

    def end_session(self, session: int) -> None:
        """Forgets what the search `session` kept on this shard."""
        self._shard.end_session(session)

    def files_read(self) -> FilesRead:
        """What was read of the files; nothing for sequences sent."""
        return self._files_read

    def origins(self, indices: list[int]) -> list[tuple[int, int] | None]:
        """The number of the file and the line within the shard's piece of it
        of each sequence, by its index in the shard."""
        found = []
        for index in indices:
            origin = self._database.origin(index)
            found.append(None if origin is None else (int(origin[0]), origin[1]))
        return found

    def distinct_symbols(self) -> str:
        """Each symbol of the shard once, in code order."""
        return self._database.distinct_symbols

    def tokens(self) -> bytes:
        """The distinct tokens of a shard of tokens read from files, in the
        order of its own codes, as one text: the words' bytes joined by line
        feeds, which Dask carries as one object where a word each would
        cost a message each."""
        assert self._tokens is not None
        return self._tokens

    def recode(self, table: bytes, vocabulary_size: int) -> None:
        """Codes the shard's tokens in the whole database's vocabulary of
        `vocabulary_size` tokens: its code c becomes table[c] (uint32)."""
        self._database = self._database.recoded(array("I", table), vocabulary_size=vocabulary_size)
        self._tokens = None
        self._shard = _engine.Shard(self._database, self._threads)

    def translate(self, table: bytes) -> None:
        """Replaces each symbol by its byte in `table`."""
        self._database = self._database.translated(table)
        self._shard = _engine.Shard(self._database, self._threads)


class ShardActorHandle(Protocol):
    """A `ShardActor` as the client sees it through Dask: each method sends
    the call to the worker, and its answer is awaited."""

    def size(self) -> Awaitable[int]: ...

    # Dask's worker takes `separate_thread` itself: False runs the call on
    # its event loop rather than on the actor's thread.
    def handle(self, request: bytes, *, separate_thread: bool = True) -> Awaitable[bytes]: ...

    def end_session(self, session: int) -> Awaitable[None]: ...

    def files_read(self) -> Awaitable[FilesRead]: ...

    def origins(self, indices: list[int]) -> Awaitable[list[tuple[int, int] | None]]: ...

    def distinct_symbols(self) -> Awaitable[str]: ...

    def tokens(self) -> Awaitable[bytes]: ...

    def recode(self, table: bytes, vocabulary_size: int) -> Awaitable[None]: ...

    def translate(self, table: bytes) -> Awaitable[None]: ...
