"""The package's own fast layer: the true top k, every core, native input.

`mine`, `project` and `project_soft` run on the native core with the
interpreter lock released, split over `threads` threads; every result is the
same for every thread count.
"""

import os
from collections.abc import Iterable, Sequence
from typing import Protocol, TypeIs, runtime_checkable

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner._engine import Progress
from quarn_miner.database import Database
from quarn_miner.settings import MineSettings, given_settings

# Rows of symbols: str, or sequences of one-character str.
type Rows = Database | Iterable[str | Iterable[str]]


@runtime_checkable
class ShardedDatabase(Protocol):
    """A database whose shards lie elsewhere and do the work themselves, as
    `quarn_miner.distributed.DistributedDatabase` does; this module needs
    no more of it, and so never loads what it runs on."""

    def mine_sharded(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[Pattern]: ...

    def project_sharded(self, pattern: bytes, *, duration: float) -> dict[int, tuple[int, int]]: ...

    def project_soft_sharded(
        self, pattern: bytes, *, tolerance: float
    ) -> dict[int, tuple[int, int]]: ...


__all__ = ["Database", "Progress", "default_threads", "mine", "project", "project_soft"]

THREADS_VARIABLE = "QUARN_THREADS"


def default_threads() -> int:
    """QUARN_THREADS if set, else the cores this process may run on."""
    setting = os.environ.get(THREADS_VARIABLE)
    if setting is None:
        return len(os.sched_getaffinity(0))
    try:
        threads = int(setting)
    except ValueError:
        threads = 0
    if threads < 1:
        raise ValueError(
            f"{THREADS_VARIABLE} must be a whole number of at least 1, not {setting!r}"
        )
    return threads


def mine(
    database: Rows | ShardedDatabase,
    *,
    settings: MineSettings | None = None,
    alpha: int | None = None,
    min_size: int | None = None,
    max_size: int | None = None,
    duration: float | None = None,
    k: int | None = None,
    sort_alpha: bool | None = None,
    exact: bool = True,
    threads: int | None = None,
    progress: Progress | None = None,
) -> list[Pattern]:
    """The k patterns of highest support.

    The settings come as one `MineSettings`, or as its six fields by name:
    `alpha`, `min_size`, `max_size`, `duration` and `k` then required,
    `sort_alpha` False unless given.

    With `exact` (the default), the true top k of every pattern the search
    space holds, ties won by the alphabetically first; listed alphabetically
    with `sort_alpha`, else by ascending support with equal supports in
    reverse alphabetical order, so that the best come last. Without
    `exact`, exactly what `PatternMiner(...).mine` returns: a best-first
    search whose answer may miss patterns that a larger `k` would show.

    A `Progress` given as `progress` tells another thread, while the search
    runs, how many patterns it has taken and the weakest support it keeps.
    On the main thread, where Python handles signals, a signal handler that
    raises ends the search within a fraction of a second with its exception:
    Ctrl-C with KeyboardInterrupt.

    A `DistributedDatabase` gets the same answer from its shards, each
    working with its worker's threads: `threads` stays None."""
    settings = given_settings(
        settings,
        alpha=alpha,
        min_size=min_size,
        max_size=max_size,
        duration=duration,
        k=k,
        sort_alpha=sort_alpha,
    )
    if _on_cluster(database, threads):
        return database.mine_sharded(settings, exact=exact, progress=progress)
    return _engine.mine(
        _database(database), settings, exact=exact, threads=_threads(threads), progress=progress
    )


def project(
    database: Rows | ShardedDatabase,
    pattern: Pattern | str,
    *,
    duration: float,
    threads: int | None = None,
) -> dict[int, tuple[int, int]]:
    """Where the pattern occurs exactly, as `PatternMiner.project` finds it."""
    if _on_cluster(database, threads):
        return database.project_sharded(_symbols(pattern), duration=duration)
    return _engine.project(
        _database(database), _symbols(pattern), duration=duration, threads=_threads(threads)
    )


def project_soft(
    database: Rows | ShardedDatabase,
    pattern: Pattern | str,
    *,
    tolerance: float,
    threads: int | None = None,
) -> dict[int, tuple[int, int]]:
    """Where the pattern occurs approximately, as `PatternMiner.project_soft`
    finds it."""
    if _on_cluster(database, threads):
        return database.project_soft_sharded(_symbols(pattern), tolerance=tolerance)
    return _engine.project_soft(
        _database(database), _symbols(pattern), tolerance=tolerance, threads=_threads(threads)
    )


def _database(rows: Rows) -> _engine.Database:
    return rows if isinstance(rows, _engine.Database) else Database(rows)


def _on_cluster(database: Rows | ShardedDatabase, threads: int | None) -> TypeIs[ShardedDatabase]:
    """Whether the database lies on a cluster, where `threads` must stay
    None."""
    if not isinstance(database, ShardedDatabase):
        return False
    if threads is not None:
        raise ValueError(
            "threads does not apply to a DistributedDatabase: each shard works with the "
            "threads of its worker"
        )
    return True


def _symbols(pattern: Pattern | str) -> bytes:
    symbols: Sequence[str]
    if isinstance(pattern, str):
        symbols = pattern
    elif isinstance(pattern, Pattern):
        symbols = pattern.pattern
    else:
        raise TypeError(f"a pattern must be a Pattern or a str, not {type(pattern).__name__}")
    try:
        return "".join(symbols).encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError("Character code point not in range(0x100)") from None


def _threads(threads: int | None) -> int:
    if threads is None:
        return default_threads()
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError(f"threads must be a whole number, not {type(threads).__name__}")
    if threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    return threads
