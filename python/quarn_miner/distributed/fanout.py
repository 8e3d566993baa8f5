"""Calls to the actors of many shards at once, which the loss of a worker
or of the scheduler, or a shard's silence, ends with a `ClusterError`."""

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
    # The address of the scheduler that placed it, for messages.
    scheduler: str

    def lost(self) -> bool:
        return bool(self.future.status != "finished")


def on_shards[T](
    client: Client, calls: Sequence[tuple[Shard, ShardCall[T]]], timeout: float
) -> list[T]:
    """Makes each call on the actor of its shard, all at once, and gives
    their answers in order. A shard lost before or during the calls, or one
    that gives no answer within `timeout` seconds, raises a `ClusterError`
    naming it, or naming the scheduler when the client lost it."""
    for shard, _ in calls:
        if shard.lost():
            raise _lost(client, shard)
    answers: list[T] = client.sync(_answers, client, calls, timeout)
    return answers


def send_to_shards(shards: Sequence[Shard], call: ShardCall[object]) -> None:
    """Makes the call on the actor of each shard that is not lost, without
    waiting for the answers: a shard that does not take it will not be
    asked anything else either."""
    for shard in shards:
        if not shard.lost():
            call(shard.actor)


async def _answers[T](
    client: Client, calls: Sequence[tuple[Shard, ShardCall[T]]], timeout: float
) -> list[T]:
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
                    if shard.lost() or isinstance(error, OSError):
                        raise _lost(client, shard)
                    raise error
            waiting = [shard for task, shard in tasks.items() if task in pending]
            for shard in waiting:
                if shard.lost():
                    raise _lost(client, shard)
            if waiting and loop.time() >= deadline:
                raise ClusterError(
                    f"{waiting[0].held} on worker {waiting[0].worker} gave no answer "
                    f"within {timeout:g} s"
                )
    finally:
        for task in pending:
            task.cancel()
    return [task.result() for task in tasks]


def _lost(client: Client, shard: Shard) -> ClusterError:
    # The client cancels every future when it loses the scheduler, whose
    # workers may well live on.
    if client.status != "running" or shard.future.status == "cancelled":
        return ClusterError(f"lost the scheduler at {shard.scheduler}")
    return ClusterError(f"lost worker {shard.worker}, which held {shard.held}")
