"""Where the shards of a database go: their sizes, the worker of each, and
the actors built there."""

import itertools
import time
from collections.abc import Sequence
from dataclasses import dataclass

from distributed import Client, Future

from quarn_miner.database import Database
from quarn_miner.distributed.actor import ShardActor, ShardFiles, ShardRows
from quarn_miner.distributed.connection import joined_workers
from quarn_miner.distributed.errors import ClusterError
from quarn_miner.distributed.fanout import Shard, on_shards


@dataclass(frozen=True, slots=True)
class Placement:
    """The shards of a database, built and answering, in order."""

    shards: list[Shard]
    # The number of sequences of each shard.
    sizes: list[int]
    # The files read, in order; none for sequences sent from the client.
    files: list[str]


@dataclass(frozen=True, slots=True)
class _Submitted:
    """A shard whose actor is being built."""

    future: Future
    worker: str
    held: str


def files_on_workers(client: Client, names: list[str], timeout: float) -> Placement:
    """The files cut into runs of files, one run to each worker while there
    are files left, each read into one shard by its worker."""
    workers = joined_workers(client)
    submitted = []
    first = 0
    # A worker works on one request at a time: more shards on it would only
    # add messages.
    for number, size in enumerate(shard_sizes(min(len(workers), len(names)), len(names))):
        run = names[first : first + size]
        first += size
        future = client.submit(
            ShardActor, ShardFiles(run), actor=True, workers=[workers[number]], pure=False
        )
        held = run[0] if len(run) == 1 else f"{run[0]} to {run[-1]}"
        submitted.append(_Submitted(future, workers[number], f"shard {number} ({held})"))
    return _built(client, submitted, names, timeout)


def sequences_on_workers(
    client: Client, database: Database, shards: int | Sequence[int] | None, timeout: float
) -> Placement:
    """The sequences cut into contiguous shards as `shard_sizes` cuts them,
    by default one per worker, spread over the workers in turn."""
    workers = joined_workers(client)
    bounds = list(
        itertools.accumulate(
            shard_sizes(len(workers) if shards is None else shards, len(database)), initial=0
        )
    )
    submitted = []
    for number, (first, end) in enumerate(itertools.pairwise(bounds)):
        worker = workers[number % len(workers)]
        held = f"sequences {first} to {end - 1}" if end > first else "no sequences"
        rows = ShardRows([database[index] for index in range(first, end)])
        try:
            scattered = client.scatter(rows, workers=[worker], hash=False, timeout=timeout)
        except TimeoutError:
            raise ClusterError(
                f"shard {number} ({held}) did not reach worker {worker} within {timeout:g} s"
            ) from None
        future = client.submit(ShardActor, scattered, actor=True, workers=[worker], pure=False)
        submitted.append(_Submitted(future, worker, f"shard {number} ({held})"))
    return _built(client, submitted, [], timeout)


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


def _built(
    client: Client, submitted: list[_Submitted], files: list[str], timeout: float
) -> Placement:
    """The shards once their actors are built; the first to fail, in shard
    order, raises the error that building it raised."""
    if client.asynchronous:
        raise TypeError("a DistributedDatabase needs a synchronous Client")
    deadline = time.monotonic() + timeout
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
            shards.append(Shard(shard.future, actor, shard.worker, shard.held))
    sizes = on_shards(client, [(shard, lambda actor: actor.size()) for shard in shards], timeout)
    return Placement(shards, sizes, files)
