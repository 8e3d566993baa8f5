"""The public face of a database cut into shards on a cluster."""

import bisect
import os
import secrets
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import Self, cast

from distributed import Client

from quarn_miner import _engine
from quarn_miner._engine import Occurrences, Progress
from quarn_miner.database import Database
from quarn_miner.distributed.fanout import ShardCall, on_shards, send_to_shards
from quarn_miner.distributed.occurrences import KeptSession, ShardedOccurrences
from quarn_miner.distributed.placement import Placement, files_on_workers, sequences_on_workers
from quarn_miner.readers import FilePath, refuse_single_path, refuse_standard_input
from quarn_miner.results import MinedPattern
from quarn_miner.settings import MineSettings
from quarn_miner.vocabulary import Token, Vocabulary

# Seconds to wait for the shards to be built, or to answer one request; a
# DistributedDatabase made with `timeout` waits that long instead.
TIMEOUT_SECONDS = 300.0


@dataclass(frozen=True, slots=True)
class SequenceOrigins:
    """The files of a database and the file and line of some of its
    sequences, as `DistributedDatabase.origins` fetched them: what the
    writers of `quarn_miner.output` need to tell where sequences stand."""

    files: list[str]
    fetched: dict[int, tuple[str, int] | None]
    # The id of each sequence in the table it was read from; None for a
    # database not read from a table.
    sequence_ids: tuple[object, ...] | None = None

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

    def __init__(self, client: Client, placement: Placement, timeout: float) -> None:
        self._client = client
        self._shards = placement.shards
        self._sizes = placement.sizes
        self._files = placement.files
        self._lines_before = placement.lines_before
        self._vocabulary = placement.vocabulary
        self._sequence_ids: tuple[object, ...] | None = None
        self._firsts = [0]
        for size in self._sizes:
            self._firsts.append(self._firsts[-1] + size)
        self.timeout = timeout
        self.round_trips = 0

    @classmethod
    def from_files(
        cls,
        client: Client,
        paths: Iterable[FilePath],
        *,
        tokens: bool = False,
        timeout: float | None = None,
    ) -> Self:
        """The files, back to back, cut into one shard per worker of about as
        many bytes each, at line starts, each read by its worker. Every
        worker must see the files at the same paths, a relative one taken
        from this process's working directory. The sequences are numbered
        across the files in the order given, then by line; a line that is
        no sequence raises the `InputError` that `Database.from_files`
        raises, and a file that a worker cannot read one that names the
        worker and the file's absolute path.

        With `tokens`, each line's words are its symbols, as
        `Database.from_files(paths, tokens=True)` reads them: each shard
        tells the tokens it read, and they are coded in one vocabulary for
        all, sorted as one machine sorts them, so that every answer is the
        one machine's."""
        refuse_single_path(paths, "paths")
        if tokens not in (True, False):
            raise TypeError(f"tokens must be True or False, not {tokens!r}")
        wait = _timeout(timeout)
        names = [os.fsdecode(path) for path in paths]
        refuse_standard_input(names)
        if not names:
            empty: Database | list[str] = Database([], tokens=True) if tokens else []
            return cls.from_sequences(client, empty, shards=1, timeout=wait)
        absolute = [os.path.abspath(name) for name in names]
        return cls(client, files_on_workers(client, names, absolute, wait, tokens=tokens), wait)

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
        `shards` lists; by default one shard per worker. A database of
        tokens (rows of tokens, a `Database` of tokens, as
        `Database.from_table` reads an event table) goes as its codes, and
        its vocabulary stays here to tell the patterns' tokens."""
        wait = _timeout(timeout)
        # Checked here, with the errors of one Database.
        database = sequences if isinstance(sequences, Database) else Database(sequences)
        distributed = cls(client, sequences_on_workers(client, database, shards, wait), wait)
        distributed._sequence_ids = database.sequence_ids
        return distributed

    def __len__(self) -> int:
        return self._firsts[-1]

    def __repr__(self) -> str:
        return f"<DistributedDatabase of {len(self)} sequences in {len(self._shards)} shards>"

    @property
    def sizes(self) -> list[int]:
        """The number of sequences of each shard, in shard order."""
        return list(self._sizes)

    @property
    def files(self) -> list[str]:
        """The files read, in order; none for a database not read from files."""
        return list(self._files)

    @property
    def sequence_ids(self) -> tuple[object, ...] | None:
        """The id of each sequence in the table it was read from, as
        `Database.sequence_ids` tells it; None for one not read from a
        table."""
        return self._sequence_ids

    @property
    def tokens(self) -> tuple[Token, ...] | None:
        """The tokens of a database of tokens, in code order; None for one
        of letters."""
        return None if self._vocabulary is None else self._vocabulary.tokens

    @property
    def token_vocabulary(self) -> Vocabulary | None:
        """The vocabulary of a database of tokens; None for one of
        letters."""
        return self._vocabulary

    @property
    def distinct_symbols(self) -> str:
        """Every letter that occurs, once, in code order; a ValueError on a
        database of tokens, which `tokens` lists."""
        if self._vocabulary is not None:
            raise ValueError("a database of tokens has no letters: its tokens tell its symbols")
        found = self._on_every_shard(lambda actor: actor.distinct_symbols())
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
        if not self._files:
            return SequenceOrigins([], dict.fromkeys(wanted), self._sequence_ids)
        by_shard: dict[int, list[int]] = {}
        for index in wanted:
            by_shard.setdefault(bisect.bisect_right(self._firsts, index) - 1, []).append(index)
        found = on_shards(
            self._client,
            [
                (self._shards[number], _origins_in_shard(indices, self._firsts[number]))
                for number, indices in by_shard.items()
            ],
            self.timeout,
        )
        fetched: dict[int, tuple[str, int] | None] = {}
        for number, indices, origins in zip(by_shard, by_shard.values(), found, strict=True):
            before = self._lines_before[number]
            for index, origin in zip(indices, origins, strict=True):
                fetched[index] = (
                    None
                    if origin is None
                    else (self._files[origin[0]], before.get(origin[0], 0) + origin[1])
                )
        return SequenceOrigins(self.files, fetched)

    def translate(self, table: bytes) -> None:
        """Replaces, on every shard, each symbol by its byte in `table` (256
        bytes, as `Database.translated` takes); letters only."""
        if self._vocabulary is not None:
            raise ValueError("translate takes a database of letters, not one of tokens")
        self._on_every_shard(lambda actor: actor.translate(table))

    def mine_sharded(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[MinedPattern]:
        """What `quarn_miner.mine` finds in this database, a pattern of
        tokens as a tuple of its tokens. The shards keep the found patterns'
        entries, and only those, under the search's session until every
        pattern's `projection` is gone (or, unread, for 15 minutes after the
        last request); each projection fetches its columns on its first
        read."""
        session = secrets.randbits(63)
        shards = self._shards
        vocabulary = self._vocabulary

        def end() -> None:
            # Not waited for: after a shard failed, that wait could only run
            # into the same failure.
            send_to_shards(shards, lambda actor: actor.end_session(session))

        try:
            found, self.round_trips = _engine.mine_sharded(
                self._exchange,
                self.sizes,
                settings,
                session=session,
                exact=exact,
                progress=progress,
                codes=vocabulary is not None,
            )
        except BaseException:
            end()
            raise
        kept = KeptSession(self._exchange, self.sizes, session, end, codes=vocabulary is not None)
        return [
            MinedPattern(
                symbols
                if vocabulary is None
                else vocabulary.decoded(cast(tuple[int, ...], symbols)),
                support,
                ShardedOccurrences(kept, id, entries),
                frozenset(
                    after
                    if vocabulary is None
                    else vocabulary.decoded(cast(tuple[int, ...], after))
                ),
            )
            for symbols, support, id, entries, after in found
        ]

    def project_sharded(self, pattern: bytes | Iterable[int], *, duration: float) -> Occurrences:
        """What `quarn_miner.project` finds in this database: a pattern of
        letters as bytes, of tokens as their codes (uint32)."""
        return _engine.project_sharded(
            self._locate_exchange, self.sizes, pattern, duration=duration
        )

    def project_soft_sharded(
        self, pattern: bytes | Iterable[int], *, tolerance: float
    ) -> Occurrences:
        """What `quarn_miner.project_soft` finds in this database, the
        pattern as `project_sharded` takes it."""
        return _engine.project_soft_sharded(
            self._locate_exchange, self.sizes, pattern, tolerance=tolerance
        )

    def _exchange(self, request: bytes, *, on_loop: bool = False) -> list[bytes]:
        """The native drivers' link: the request to every shard, their
        replies in shard order. With `on_loop`, each shard answers on its
        worker's event loop, sparing the hop to the actor's thread and back,
        which costs as much as a locate's pass over a shard of millions of
        symbols; a search's requests may take far longer, and run on the
        actor's thread, so that the worker keeps answering the scheduler."""
        return self._on_every_shard(
            lambda actor: actor.handle(request, separate_thread=not on_loop)
        )

    def _locate_exchange(self, request: bytes) -> list[bytes]:
        """The link of a locate, whose one pass over each shard is short."""
        return self._exchange(request, on_loop=True)

    def _on_every_shard[T](self, call: ShardCall[T]) -> list[T]:
        """The answers of every shard to `call`, in shard order."""
        return on_shards(self._client, [(shard, call) for shard in self._shards], self.timeout)


def _origins_in_shard(indices: list[int], first: int) -> ShardCall[list[tuple[int, int] | None]]:
    """Asks a shard whose first sequence is `first` where the sequences of
    `indices` stand."""
    in_shard = [index - first for index in indices]
    return lambda actor: actor.origins(in_shard)


def _timeout(timeout: float | None) -> float:
    wait = TIMEOUT_SECONDS if timeout is None else timeout
    if not wait > 0:
        raise ValueError(f"timeout must be a number of seconds above 0, not {wait}")
    return float(wait)
