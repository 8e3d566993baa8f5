"""Calls to the actors of many shards at once, which the loss of a worker
or a shard's silence ends with a `ClusterError`."""

import asyncio
from collections.abc import Awaitable, Callable, Sequence
from dataclasses import dataclass

from distributed import Client, Future

from quarn_miner.distributed.actor import ShardActorHandle
from quarn_miner.distributed.errors import ClusterError

# How often a wait for the shards looks whether one was lost, so that a lost
# worker fails the call at once rather than at the timeout.
LOSS_CHECK_SECONDS = 0.1

# One call of a shard's actor.
type ShardCall[T] = Callable[[ShardActorHandle], Awaitable[T]]


@dataclass(frozen=True, slots=True)
class Shard:
    """A shard's actor as the client reaches it."""

    # The actor's future keeps the actor alive; its status tells whether the
    # worker still holds it.
    future: Future
    actor: ShardActorHandle
    worker: str
    # What it holds, for messages: its files, or its range of sequences.
    held: str

    def lost(self) -> bool:
        return bool(self.future.status != "finished")


def on_shards[T](
    client: Client, calls: Sequence[tuple[Shard, ShardCall[T]]], timeout: float
) -> list[T]:
    """Makes each call on the actor of its shard, all at once, and gives
    their answers in order. A shard lost before or during the calls, or one
    that gives no answer within `timeout` seconds, raises a `ClusterError`
    naming it."""
    for shard, _ in calls:
        if shard.lost():
            raise _lost(shard)
    answers: list[T] = client.sync(_answers, calls, timeout)
    return answers


async def _answers[T](calls: Sequence[tuple[Shard, ShardCall[T]]], timeout: float) -> list[T]:
    async def answer(shard: Shard, call: ShardCall[T]) -> T:
        return await call(shard.actor)

    tasks = {asyncio.ensure_future(answer(shard, call)): shard for shard, call in calls}
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    pending = set(tasks)
    try:
        while pending:
            done, pending = await asyncio.wait(
                pending,
                timeout=max(0.0, min(LOSS_CHECK_SECONDS, deadline - loop.time())),
                return_when=asyncio.FIRST_EXCEPTION,
            )
            for task, shard in tasks.items():
                if task in done and (error := task.exception()) is not None:
                    raise _lost(shard) if shard.lost() or isinstance(error, OSError) else error
            waiting = [shard for task, shard in tasks.items() if task in pending]
            for shard in waiting:
                if shard.lost():
                    raise _lost(shard)
            if waiting and loop.time() >= deadline:
                raise ClusterError(
                    f"{waiting[0].held} on worker {waiting[0].worker} gave no answer "
                    f"within {timeout:g} s"
                )
    finally:
        for task in pending:
            task.cancel()
    return [task.result() for task in tasks]


def _lost(shard: Shard) -> ClusterError:
    return ClusterError(f"lost worker {shard.worker}, which held {shard.held}")
