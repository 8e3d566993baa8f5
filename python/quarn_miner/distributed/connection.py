"""Clients of a cluster, one started on this machine or one that runs
already, and the workers they have."""

import logging
from collections.abc import Iterator
from contextlib import contextmanager

import dask
from distributed import Client, LocalCluster

from quarn_miner.distributed.errors import ClusterError

# Seconds to wait for a scheduler to answer, and for its first worker.
CONNECT_TIMEOUT_SECONDS = 30.0
# Where a cluster started here listens: reachable from this machine only.
LOOPBACK = "127.0.0.1"


@contextmanager
def local_cluster(workers: int, threads: int = 1) -> Iterator[Client]:
    """A client of a new cluster on this machine: `workers` worker processes
    of `threads` threads each, listening on the loopback interface only,
    without dashboard or log output, stopped at the end."""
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
    closed at the end."""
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


def joined_workers(client: Client) -> list[str]:
    """The addresses of the client's workers, in order, once there is one."""
    try:
        client.wait_for_workers(1, timeout=CONNECT_TIMEOUT_SECONDS)
    except TimeoutError:
        raise ClusterError(
            f"no worker joined the scheduler at {client.scheduler_info()['address']} within "
            f"{CONNECT_TIMEOUT_SECONDS:g} s"
        ) from None
    return sorted(client.scheduler_info()["workers"])
