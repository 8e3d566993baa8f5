"""Where the shards of a database go: their sizes, the worker of each, and
the actors built there."""

import dataclasses
import itertools
import time
from array import array
from collections.abc import Awaitable, Sequence
from dataclasses import dataclass
from typing import cast

from distributed import Client, Future

from quarn_miner import _engine
from quarn_miner.database import Database, token_vocabulary
from quarn_miner.distributed.actor import (
    ShardActor,
    ShardActorHandle,
    ShardCodes,
    ShardFiles,
    ShardRows,
)
from quarn_miner.distributed.connection import joined_workers
from quarn_miner.distributed.errors import ClusterError
from quarn_miner.distributed.fanout import Shard, ShardCall, on_shards
from quarn_miner.distributed.splitting import FilesRead, Piece, lines_before, shard_pieces
from quarn_miner.readers import InputError
from quarn_miner.vocabulary import (
    Vocabulary,
    joined_vocabulary,
    refused_line_error,
    too_many_tokens,
)


@dataclass(frozen=True, slots=True)
class Placement:
    """The shards of a database, built and answering, in order."""

    shards: list[Shard]
    # The number of sequences of each shard.
    sizes: list[int]
    # The files read, in order, as given; none for sequences sent.
    files: list[str]
    # For each shard, the lines of each file that earlier shards hold.
    lines_before: list[dict[int, int]]
    # The vocabulary of a database of tokens; None for letters.
    vocabulary: Vocabulary | None = None


@dataclass(frozen=True, slots=True)
class _Submitted:
    """A shard whose actor is being built."""

    future: Future
    worker: str
    held: str


def files_on_workers(
    client: Client, names: list[str], paths: list[str], timeout: float, *, tokens: bool = False
) -> Placement:
    """The files, named `names` and found by the workers at `paths`, cut
    into one shard per worker as `splitting` cuts them, each read by its
    worker; with `tokens`, their lines as words, coded in one vocabulary."""
    workers = joined_workers(client)
    submitted = [
        _Submitted(
            client.submit(
                ShardActor,
                ShardFiles(paths, number, len(workers), tokens),
                actor=True,
                workers=[worker],
                pure=False,
            ),
            worker,
            f"shard {number} (of the files)",
        )
        for number, worker in enumerate(workers)
    ]
    shards = _built(client, submitted, timeout)
    reads = on_shards(client, [(shard, _files_read) for shard in shards], timeout)
    sizes = _seen_sizes(paths, workers, reads)
    pieces = [shard_pieces(sizes, len(shards), number) for number in range(len(shards))]
    shards = [
        dataclasses.replace(shard, held=f"shard {number} ({_files_held(names, held)})")
        for number, (shard, held) in enumerate(zip(shards, pieces, strict=True))
    ]
    before = lines_before(reads, len(paths))
    _raise_first_refusal(names, paths, shards, reads, before)
    vocabulary = _merged_vocabulary(client, names, shards, timeout) if tokens else None
    sequences = on_shards(client, [(shard, _size) for shard in shards], timeout)
    return Placement(shards, sequences, names, before, vocabulary)


def _merged_vocabulary(
    client: Client, names: list[str], shards: list[Shard], timeout: float
) -> Vocabulary:
    """The tokens of every shard in one vocabulary, coded by their sorted
    order as one database's reader codes them (bytewise, which for UTF-8
    is by code point); each shard then takes those codes for its own. The
    engine merges the shards' tokens, each shard's one text, and refuses
    them as soon as they pass the most a vocabulary holds."""
    found = on_shards(client, [(shard, _tokens) for shard in shards], timeout)
    merged = _engine.merged_vocabularies(found)
    if merged is None:
        raise too_many_tokens(", ".join(names))
    words, tables = merged
    vocabulary = joined_vocabulary(words)
    on_shards(
        client,
        [
            (shard, _recode(table, len(vocabulary)))
            for shard, table in zip(shards, tables, strict=True)
        ],
        timeout,
    )
    return vocabulary


def _tokens(actor: ShardActorHandle) -> Awaitable[bytes]:
    return actor.tokens()


def _recode(table: bytes, vocabulary_size: int) -> ShardCall[None]:
    return lambda actor: actor.recode(table, vocabulary_size)


def _files_read(actor: ShardActorHandle) -> Awaitable[FilesRead]:
    return actor.files_read()


def _size(actor: ShardActorHandle) -> Awaitable[int]:
    return actor.size()


def _seen_sizes(paths: list[str], workers: list[str], reads: list[FilesRead]) -> list[int | None]:
    """The sizes of the files, which every worker must see alike: a shard
    cut by one worker's sizes would not meet the next one's."""
    for worker, read in zip(workers, reads, strict=True):
        for path, size, first in zip(paths, read.sizes, reads[0].sizes, strict=True):
            if size != first:
                raise ClusterError(
                    f"the workers see different files at {path}: {_size_text(first)} on "
                    f"worker {workers[0]}, {_size_text(size)} on worker {worker}; they must "
                    "share the files, at the same paths"
                )
    return reads[0].sizes


def _size_text(size: int | None) -> str:
    return "none" if size is None else f"{size} bytes"


def _files_held(names: list[str], pieces: list[Piece]) -> str:
    if not pieces:
        return "nothing"
    first, last = names[pieces[0].file], names[pieces[-1].file]
    return first if len(pieces) == 1 else f"{first} to {last}"


def _raise_first_refusal(
    names: list[str],
    paths: list[str],
    shards: list[Shard],
    reads: list[FilesRead],
    before: list[dict[int, int]],
) -> None:
    """Raises the `InputError` of the refusal that one `Database` of the
    files would raise: the first file that has one, and in it a file that
    cannot be read before text that is not UTF-8, and that before any other
    line refused, wherever they stand in the file."""
    told = []
    for shard, read, lines in zip(shards, reads, before, strict=True):
        refusal = read.refusal
        if refusal is None:
            continue
        if isinstance(refusal.text, str):
            told.append(
                (
                    (refusal.file, 0),
                    f"worker {shard.worker} could not read {paths[refusal.file]}: {refusal.text}",
                )
            )
            continue
        # A file is checked to be UTF-8 before any of its lines is read.
        rank = 2
        if refusal.text is not None:
            try:
                refusal.text.decode("utf-8")
            except UnicodeDecodeError:
                rank = 1
        line = lines.get(refusal.file, 0) + refusal.line
        error = refused_line_error(names[refusal.file], line, refusal.text)
        told.append(((refusal.file, rank), str(error)))
    if told:
        raise InputError(min(told, key=lambda item: item[0])[1])


def sequences_on_workers(
    client: Client, database: Database, shards: int | Sequence[int] | None, timeout: float
) -> Placement:
    """The sequences cut into contiguous shards as `shard_sizes` cuts them,
    by default one per worker, spread over the workers in turn; a database
    of tokens as its codes, which every shard shares."""
    workers = joined_workers(client)
    vocabulary = token_vocabulary(database)
    bounds = list(
        itertools.accumulate(
            shard_sizes(len(workers) if shards is None else shards, len(database)), initial=0
        )
    )
    submitted = []
    for number, (first, end) in enumerate(itertools.pairwise(bounds)):
        worker = workers[number % len(workers)]
        held = f"sequences {first} to {end - 1}" if end > first else "no sequences"
        rows = (
            ShardRows([cast(str, database[index]) for index in range(first, end)])
            if vocabulary is None
            else _shard_codes(database, first, end, len(vocabulary))
        )
        try:
            scattered = client.scatter(rows, workers=[worker], hash=False, timeout=timeout)
        except TimeoutError:
            raise ClusterError(
                f"shard {number} ({held}) did not reach worker {worker} within {timeout:g} s"
            ) from None
        future = client.submit(ShardActor, scattered, actor=True, workers=[worker], pure=False)
        submitted.append(_Submitted(future, worker, f"shard {number} ({held})"))
    built = _built(client, submitted, timeout)
    sizes = on_shards(client, [(shard, _size) for shard in built], timeout)
    return Placement(built, sizes, [], [], vocabulary)


def _shard_codes(database: Database, first: int, end: int, vocabulary_size: int) -> ShardCodes:
    """Sequences `first` to `end` of a database of tokens, as codes."""
    codes = array("I")
    lengths = array("q")
    for index in range(first, end):
        row = cast(tuple[int, ...], _engine.Database.__getitem__(database, index))
        codes.extend(row)
        lengths.append(len(row))
    return ShardCodes(codes.tobytes(), lengths.tobytes(), vocabulary_size)


def shard_sizes(shards: int | Sequence[int], sequences: int) -> list[int]:
    """The size of each shard: `shards` of them as equal as can be (some
    empty when there are more shards than sequences), or the sizes listed,
    which must add up to the number of sequences."""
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


def _built(client: Client, submitted: list[_Submitted], timeout: float) -> list[Shard]:
    """The shards once their actors are built; the first to fail, in shard
    order, raises the error that building it raised."""
    if client.asynchronous:
        raise TypeError("a DistributedDatabase needs a synchronous Client")
    deadline = time.monotonic() + timeout
    scheduler = client.scheduler_info()["address"]
    shards = []
    # An actor's handle reaches its worker through the current client.
    with client.as_current():
        for shard in submitted:
            try:
                actor = shard.future.result(timeout=max(0.0, deadline - time.monotonic()))
            except TimeoutError:
                raise ClusterError(
                    f"{shard.held} was not ready on worker {shard.worker} within {timeout:g} s"
                ) from None
            shards.append(Shard(shard.future, actor, shard.worker, shard.held, scheduler))
    return shards
