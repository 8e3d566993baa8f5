"""The cluster of --workers, started here, or of --scheduler, reached."""

import argparse
import logging
from collections.abc import Iterator
from contextlib import contextmanager
from typing import TYPE_CHECKING

from quarn_miner.cli.databases import check_files_for_cluster
from quarn_miner.cli.options import check_threads_without_scheduler
from quarn_miner.timing import StageClock, counted

if TYPE_CHECKING:
    from distributed import Client


@contextmanager
def cluster_client(arguments: argparse.Namespace, clock: StageClock) -> Iterator[Client | None]:
    """A client of the cluster that --workers starts or --scheduler names,
    closed at the end; None without them. A failure of the cluster ends the
    run with one line and exit status 1; files that cannot be read on this
    machine are told before a cluster starts here."""
    if arguments.workers is None and arguments.scheduler is None:
        yield None
        return
    check_threads_without_scheduler(arguments)
    check_files_for_cluster(arguments.files, here=arguments.workers is not None)
    try:
        from quarn_miner import distributed
    except ModuleNotFoundError:
        arguments.parser.error(
            "--workers and --scheduler need dask and distributed: install them, or "
            "quarn-miner[distributed]"
        )
    # The command line tells what went wrong in one line, not in Dask's log.
    logging.getLogger("distributed").setLevel(logging.CRITICAL)
    try:
        if arguments.workers is not None:
            workers = counted(arguments.workers, "worker")
            with distributed.local_cluster(arguments.workers, arguments.threads or 1) as client:
                clock.lap(f"started {workers}")
                yield client
            clock.lap(f"stopped {workers}")
        else:
            with distributed.connected_client(arguments.scheduler) as client:
                clock.lap(f"connected to {arguments.scheduler}")
                yield client
    except distributed.ClusterError as error:
        arguments.parser.exit(1, f"{arguments.parser.prog}: error: {error}\n")
