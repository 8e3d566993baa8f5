"""The package's own fast layer: the true top k, every core, native input.

`mine`, `project` and `project_soft` run on the native core with the
interpreter lock released, split over `threads` threads; every result is the
same for every thread count.
"""

from collections.abc import Iterable
from typing import Literal, Protocol, TypeIs, runtime_checkable

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner._engine import Occurrences, Progress
from quarn_miner.alphabet import FIRST_LETTER
from quarn_miner.checks import checked_flag, checked_non_negative, checked_threads, default_threads
from quarn_miner.database import Database
from quarn_miner.results import MinedPattern, MineResult
from quarn_miner.settings import MineSettings, checked_search, given_settings

# Rows of symbols: str, or sequences of one-character str.
type Rows = Database | Iterable[str | Iterable[str]]


@runtime_checkable
class ShardedDatabase(Protocol):
    """A database whose shards lie elsewhere and do the work themselves, as
    `quarn_miner.distributed.DistributedDatabase` does; this module needs
    no more of it, and so never loads what it runs on."""

    @property
    def distinct_symbols(self) -> str: ...

    def mine_sharded(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[MinedPattern]: ...

    def project_sharded(self, pattern: bytes, *, duration: float) -> Occurrences: ...

    def project_soft_sharded(self, pattern: bytes, *, tolerance: float) -> Occurrences: ...


__all__ = [
    "Database",
    "MinedPattern",
    "Occurrences",
    "Progress",
    "default_threads",
    "mine",
    "project",
    "project_soft",
]

# How `mine` takes the data's symbols: "letters" from a only, "as-is" any.
type SymbolRule = Literal["letters", "as-is"]
SYMBOL_RULES = ("letters", "as-is")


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
    symbols: SymbolRule = "letters",
) -> MineResult[MinedPattern]:
    """The `k` patterns of highest support in the database, weakest first.

    A pattern is a sequence of symbols; it occurs in a sequence when its
    symbols appear there in order, each at its first place after the one
    before, within `duration` x `max_size` positions. Its support is the
    number of sequences where that occurrence also leaves fewer unmatched
    positions than (`duration` - 1) x its length without its last symbol,
    rounded down; its `found_in`, the number where it occurs at all.

        >>> mine(["abcab", "bcabc", "cabca", "abcca"], alpha=3, min_size=3, max_size=5,
        ...      duration=2.0, k=4)
        MineResult: 4 patterns, best first
        pattern  support  found_in
        abc            4         4
        bca            4         4
        abca           3         3
        cab            3         3

    `database` is a `Database`, rows of letters (str, or sequences of
    one-character str), or a `DistributedDatabase`. The settings come as
    one `MineSettings` (`settings`), or as its six fields by name:
    - `alpha`: patterns start with one of the first `alpha` letters, a to
      the alpha-th (1 to 31); later symbols may be any.
    - `min_size`, `max_size`: the fewest and most symbols a pattern has (at
      least 1, `max_size` not below `min_size`).
    - `duration`: how spread out an occurrence may be, as above: a finite
      number of at least 0 (at 1 or below no occurrence counts towards
      support; the command line takes 2 unless told).
    - `k`: how many patterns to return (at least 1).
    - `sort_alpha`: list them alphabetically instead (False unless given).
    All but `sort_alpha` are then required. A ValueError names a setting out
    of range, and a TypeError a value of another type.

    `exact` (the default True) gives the true top k of every pattern the
    search space holds, ties won by the alphabetically first, so the best j
    of k = n are the result of k = j; False gives exactly what
    `PatternMiner(...).mine` returns: a best-first search whose answer may
    miss patterns that a larger `k` would show.

    `threads` is from 1 to 1024; None takes the environment's
    QUARN_THREADS, else every core this process may run on. A call never
    runs on more threads than those cores, and every result is the same for
    every thread count. A `DistributedDatabase` works with its workers'
    threads: `threads` stays None.

    `progress`, a `Progress`, tells another thread while the search runs how
    many patterns it has taken and the weakest support it keeps. On the
    main thread, where Python handles signals, a signal handler that raises
    ends the search within a fraction of a second with its exception:
    Ctrl-C with KeyboardInterrupt.

    `symbols`: the alphabet starts at a, and symbols below it (capitals,
    digits, most punctuation) never start a pattern, so with "letters" (the
    default) data holding any is a ValueError naming them. Map them onto
    letters first, as the command line's `--symbols auto` does
    (`quarn_miner.symbols.SymbolMap(database.distinct_symbols)` maps a
    database and tells each pattern back), or mine them as they are, as
    `PatternMiner.mine` does, with "as-is".

    Returns a `MineResult`: a list of `MinedPattern`s (each with its
    `projection` as an `Occurrences`) weakest first, with equal supports in
    reverse alphabetical order (alphabetically with `sort_alpha`), so that
    `result[-1]` is the best; printed or shown in a notebook, it lists the
    best first with support and found_in, and `to_dataframe(result)` gives
    a table best first."""
    settings = checked_search(
        given_settings(
            settings,
            alpha=alpha,
            min_size=min_size,
            max_size=max_size,
            duration=duration,
            k=k,
            sort_alpha=sort_alpha,
        )
    )
    exact = checked_flag("exact", exact)
    if progress is not None and not isinstance(progress, Progress):
        raise TypeError(f"progress must be a Progress or None, not {type(progress).__name__}")
    if symbols not in SYMBOL_RULES:
        raise ValueError(
            f"symbols must be one of {', '.join(map(repr, SYMBOL_RULES))}, not {symbols!r}"
        )
    if _on_cluster(database, threads):
        if symbols == "letters":
            _check_letters(database.distinct_symbols)
        return MineResult(database.mine_sharded(settings, exact=exact, progress=progress))
    threads = checked_threads(threads)
    rows = _database(database)
    if symbols == "letters":
        _check_letters(rows.distinct_symbols)
    return MineResult(
        MinedPattern(found, support, projection)
        for found, support, projection in _engine.mine(
            rows, settings, exact=exact, threads=threads, progress=progress
        )
    )


def project(
    database: Rows | ShardedDatabase,
    pattern: Pattern | MinedPattern | str,
    *,
    duration: float,
    threads: int | None = None,
) -> Occurrences:
    """Where the pattern occurs in each sequence of the database: an
    `Occurrences`, a read-only Mapping (equal to the dict that
    `PatternMiner.project` returns) from each sequence where it does (by
    number from 0, in ascending order) to the (start, end) of its first
    occurrence there, end excluded; numpy reads its columns `sequences`,
    `starts` and `ends` without a copy.

        >>> dict(project(["abcab", "bcabc", "xxxx"], "cab", duration=2.0))
        {0: (2, 5), 1: (1, 4)}

    An occurrence starts at the first appearance of the pattern's first
    symbol (never retried from a later one) and takes each further symbol at
    its first place after the one before, spanning at most `duration` x the
    pattern's length positions: `duration` is a finite number of at least 0,
    1 for the symbols side by side. This is what `PatternMiner.project`
    finds.

    `database` as for `mine`; `pattern` a str or a `Pattern`, whose symbols
    are located as they are: no alphabet plays a part. `threads` as for
    `mine`."""
    duration = checked_non_negative("duration", duration)
    if _on_cluster(database, threads):
        return database.project_sharded(_symbols(pattern), duration=duration)
    threads = checked_threads(threads)
    return _engine.project(
        _database(database), _symbols(pattern), duration=duration, threads=threads
    )


def project_soft(
    database: Rows | ShardedDatabase,
    pattern: Pattern | MinedPattern | str,
    *,
    tolerance: float,
    threads: int | None = None,
) -> Occurrences:
    """Where the pattern occurs approximately in each sequence of the
    database: an `Occurrences`, as `project` gives, from each sequence where
    it does to the (start, end) of its first window of the
    pattern's length whose symbols lie near the pattern's: within a
    Euclidean distance of length x `tolerance` between their codes.

        >>> dict(project_soft(["abcab", "xxxx"], "bbb", tolerance=1.0))
        {0: (0, 3)}

    `tolerance` is a finite number of at least 0 (at 0 no window passes).
    This is what `PatternMiner.project_soft` finds. `database`, `pattern`
    and `threads` as for `project`."""
    tolerance = checked_non_negative("tolerance", tolerance)
    if _on_cluster(database, threads):
        return database.project_soft_sharded(_symbols(pattern), tolerance=tolerance)
    threads = checked_threads(threads)
    return _engine.project_soft(
        _database(database), _symbols(pattern), tolerance=tolerance, threads=threads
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


def _symbols(pattern: Pattern | MinedPattern | str) -> bytes:
    if isinstance(pattern, Pattern):
        symbols = "".join(pattern.pattern)
    else:
        given = pattern.pattern if isinstance(pattern, MinedPattern) else pattern
        if not isinstance(given, str):
            raise TypeError(
                "a pattern must be a Pattern, a MinedPattern of letters or a str, not "
                f"{type(pattern).__name__}"
            )
        symbols = given
    try:
        return symbols.encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError("Character code point not in range(0x100)") from None


def _check_letters(symbols: str) -> None:
    """Refuses data whose distinct symbols, in code order, start below the
    alphabet."""
    if symbols and symbols[0] < FIRST_LETTER:
        below = "".join(symbol for symbol in symbols if symbol < FIRST_LETTER)
        raise ValueError(
            f"the symbols {below} of the database stand below {FIRST_LETTER!r}, where the "
            "alphabet of alpha starts, so none starts a pattern: map the data's symbols onto "
            "letters (quarn_miner.symbols.SymbolMap does as quarn-miner's --symbols auto), or "
            'give symbols="as-is" to mine them as they are'
        )
