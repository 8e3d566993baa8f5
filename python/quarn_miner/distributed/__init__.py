"""Databases cut into shards held by the workers of a Dask cluster.

Each shard lives on one worker as a Dask actor, `ShardActor`, that holds its
sequences natively, read by the worker from its own file or sent to it once.
`quarn_miner.mine`, `project` and `project_soft` take a `DistributedDatabase`
and answer exactly as for the same sequences in one `Database`: their native
drivers run in the client and send each step of the work to all the shards
at once, and Python only carries the bytes between them.
"""

from quarn_miner.distributed.actor import ShardActor
from quarn_miner.distributed.connection import (
    CONNECT_TIMEOUT_SECONDS,
    connected_client,
    local_cluster,
)
from quarn_miner.distributed.connection import LOOPBACK as LOOPBACK
from quarn_miner.distributed.database import TIMEOUT_SECONDS, DistributedDatabase, SequenceOrigins
from quarn_miner.distributed.errors import ClusterError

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
