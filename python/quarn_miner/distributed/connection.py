"""Clients of a cluster, one started on this machine or one that runs
already, and the workers they have."""

import asyncio
import logging
from collections.abc import Callable, Iterator
from concurrent.futures import ThreadPoolExecutor
from contextlib import AbstractContextManager, contextmanager
from types import TracebackType
from typing import Any, cast

import dask
from distributed import Client, LocalCluster
from distributed.client import VersionsDict
from distributed.comm import connect
from distributed.comm.addressing import get_address_host_port

import quarn_miner
from quarn_miner.distributed.errors import ClusterError

# Seconds to wait for a scheduler to answer, and for its first worker: a
# scheduler that is up answers in well under a second, even from afar.
CONNECT_TIMEOUT_SECONDS = 5.0
# Seconds to wait for the processes of a cluster started here to come up.
START_TIMEOUT_SECONDS = 30.0
# Where a cluster started here listens: reachable from this machine only.
LOOPBACK = "127.0.0.1"
# The machines of a cluster that lack the package named in one message.
NAMED_MACHINES = 3


@contextmanager
def local_cluster(workers: int, threads: int = 1) -> Iterator[Client]:
    """A client of a new cluster on this machine: `workers` worker processes
    of `threads` threads each, listening on the loopback interface only,
    without dashboard or log output, stopped at the end. A failure to start
    or stop it is a `ClusterError`."""
    with (
        # Dask sets a low MALLOC_TRIM_THRESHOLD_ for its workers, which fixes
        # glibc's mmap threshold too: every large buffer of a request then
        # costs fresh pages, and the shards run much slower.
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_TRIM_THRESHOLD_": None}),
        _Stopped(
            lambda: LocalCluster(
                n_workers=workers,
                threads_per_worker=threads,
                processes=True,
                host=LOOPBACK,
                dashboard_address=None,
                # Without a dashboard the scheduler still serves its health
                # over HTTP: on a free port of the loopback interface, not on
                # 8787.
                scheduler_kwargs={"dashboard_address": f"{LOOPBACK}:0"},
                silence_logs=logging.CRITICAL,
                timeout=START_TIMEOUT_SECONDS,
            ),
            "the cluster started here",
        ) as cluster,
        _Stopped(
            lambda: Client(cluster, direct_to_workers=True, timeout=START_TIMEOUT_SECONDS),
            "the client of the cluster started here",
        ) as client,
    ):
        yield client


class _Stopped[T]:
    """A cluster or client, made on entering and closed on leaving, whose
    failure to start or stop is a `ClusterError` naming it. A failure to
    stop after the work failed is left unsaid: the work's failure, a lost
    worker say, is the one to tell, and stopping often fails after it."""

    def __init__(self, make: Callable[[], AbstractContextManager[T]], what: str) -> None:
        self._make = make
        self._what = what
        self._made: AbstractContextManager[T] | None = None

    def __enter__(self) -> T:
        try:
            self._made = self._make()
            return self._made.__enter__()
        except Exception as error:
            raise ClusterError(f"could not start {self._what}: {_reason(error)}") from None

    def __exit__(
        self,
        kind: type[BaseException] | None,
        failure: BaseException | None,
        trace: TracebackType | None,
    ) -> bool | None:
        assert self._made is not None
        try:
            return self._made.__exit__(kind, failure, trace)
        except Exception as error:
            if failure is not None:
                return False
            raise ClusterError(f"could not stop {self._what}: {_reason(error)}") from None


def _reason(error: Exception) -> str:
    """What an error of Dask says, or what it is where it says nothing, as
    its timeouts do."""
    if isinstance(error, TimeoutError) and not str(error):
        return "no answer in time"
    return str(error) or type(error).__name__


@contextmanager
def connected_client(address: str) -> Iterator[Client]:
    """A client of the running cluster whose scheduler listens at `address`,
    closed at the end. Nothing answering within `CONNECT_TIMEOUT_SECONDS`,
    or something other than Dask answering, or a failure to close the
    client, raises a `ClusterError`."""
    try:
        get_address_host_port(address)
    except ValueError as error:
        raise ClusterError(f"{address!r} is no scheduler address: {error}") from None
    _check_speaks_dask(address)
    try:
        client = Client(address, direct_to_workers=True, timeout=CONNECT_TIMEOUT_SECONDS)
    except OSError:
        raise _no_answer(address) from None
    with _Stopped(lambda: client, f"the client of the scheduler at {address}") as entered:
        yield entered


def _check_speaks_dask(address: str) -> None:
    """Shakes hands with what listens at `address`, within the connect
    timeout: Dask's client would wait on a silent listener for ever, and
    take another server's reply for the length of a message."""

    async def handshake() -> None:
        comm = await asyncio.wait_for(
            connect(address, timeout=CONNECT_TIMEOUT_SECONDS), CONNECT_TIMEOUT_SECONDS
        )
        await comm.close()

    # In a thread of its own, as the caller may be running an event loop.
    with ThreadPoolExecutor(1) as thread:
        try:
            thread.submit(asyncio.run, handshake()).result()
        except OSError, TimeoutError:
            raise _no_answer(address) from None
        except Exception:
            raise ClusterError(
                f"what listens at {address} does not answer as a Dask scheduler"
            ) from None


def _no_answer(address: str) -> ClusterError:
    return ClusterError(f"no scheduler answered at {address} within {CONNECT_TIMEOUT_SECONDS:g} s")


def joined_workers(client: Client) -> list[str]:
    """The addresses of the client's workers, in order, once there is one,
    each checked to run this version of quarn_miner, as the scheduler is."""
    try:
        client.wait_for_workers(1, timeout=CONNECT_TIMEOUT_SECONDS)
    except TimeoutError:
        raise ClusterError(
            f"no worker joined the scheduler at {client.scheduler_info()['address']} within "
            f"{CONNECT_TIMEOUT_SECONDS:g} s"
        ) from None
    workers = sorted(client.scheduler_info()["workers"])
    _check_versions(client, workers)
    return workers


def _check_versions(client: Client, workers: list[str]) -> None:
    """Raises a `ClusterError` naming the scheduler or workers that cannot
    import quarn_miner at this version: a task for them would fail in
    unpickling it, with a long trace that does not say why."""
    versions = cast(VersionsDict, client.get_versions(packages=["quarn_miner"]))
    machines: list[tuple[str, dict[str, Any] | None]] = [
        (f"scheduler {client.scheduler_info()['address']}", versions["scheduler"])
    ]
    machines += [(f"worker {worker}", versions["workers"].get(worker)) for worker in workers]
    here = versions["client"]["packages"]
    lacking = []
    for machine, found in machines:
        # A worker that left since it was listed is told where it is used.
        if found is None or not isinstance(packages := found.get("packages"), dict):
            continue
        version = packages.get("quarn_miner")
        if version is None:
            python = packages.get("python")
            elsewhere = f" (it runs Python {python})" if python != here["python"] else ""
            lacking.append(f"{machine}: quarn_miner is missing{elsewhere}")
        elif version != quarn_miner.__version__:
            lacking.append(
                f"{machine}: quarn_miner is at {version}, not the client's "
                f"{quarn_miner.__version__}"
            )
    if lacking:
        more = len(lacking) - NAMED_MACHINES
        raise ClusterError(
            "; ".join(lacking[:NAMED_MACHINES])
            + (f"; and {more} more" if more > 0 else "")
            + "; start the scheduler and workers with the Python that runs this client"
        )
