"""The package's own fast layer: the true top k, every core, native input.

`mine`, `project` and `project_soft` run on the native core with the
interpreter lock released, split over `threads` threads; every result is the
same for every thread count.
"""

from array import array
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from typing import Any, Literal, Protocol, TypeIs, cast, runtime_checkable

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner._engine import Occurrences, Progress
from quarn_miner.alphabet import FIRST_LETTER, data_alphabet
from quarn_miner.checks import checked_flag, checked_non_negative, checked_threads, default_threads
from quarn_miner.database import Database, Row, token_vocabulary
from quarn_miner.results import MinedPattern, MineResult
from quarn_miner.settings import (
    MineSettings,
    checked_search,
    given_settings,
    settings_for_data,
)
from quarn_miner.vocabulary import Token, Vocabulary

# Rows of symbols, letters or tokens, as `Database` takes them.
type Rows = Database | Iterable[Row]
# A pattern the native search finds: its letters or codes, its support, its
# projection and the letters or codes of its candidates.
type NativeMined = tuple[str | tuple[int, ...], int, Occurrences, str | tuple[int, ...]]
# A pattern to locate: its symbols (a str of letters, or tokens), or a
# pattern a search found.
type PatternSymbols = Pattern | MinedPattern | str | Sequence[Token]


@runtime_checkable
class ShardedDatabase(Protocol):
    """A database whose shards lie elsewhere and do the work themselves, as
    `quarn_miner.distributed.DistributedDatabase` does; this module needs
    no more of it, and so never loads what it runs on."""

    @property
    def distinct_symbols(self) -> str: ...

    @property
    def token_vocabulary(self) -> Vocabulary | None: ...

    def mine_sharded(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[MinedPattern]: ...

    def project_sharded(
        self, pattern: bytes | Iterable[int], *, duration: float
    ) -> Occurrences: ...

    def project_soft_sharded(
        self, pattern: bytes | Iterable[int], *, tolerance: float
    ) -> Occurrences: ...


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

    A pattern is a sequence of symbols, letters or tokens; it occurs in a
    sequence when its symbols appear there in order, each at its first place
    after the one before, within `duration` x `max_size` positions. Its
    support is the number of sequences where that occurrence also leaves
    fewer unmatched positions than (`duration` - 1) x its length without its
    last symbol, rounded down; its `found_in`, the number where it occurs at
    all.

        >>> mine(["abcab", "bcabc", "cabca", "abcca"], alpha=3, min_size=3, max_size=5,
        ...      duration=2.0, k=4)
        MineResult: 4 patterns, best first
        pattern  support  found_in
        abc            4         4
        bca            4         4
        abca           3         3
        cab            3         3

    `database` is a `Database` (of letters or of tokens: rows, files or an
    event table), rows as `Database` takes them (str of letters, or
    sequences of letters or of tokens), or a `DistributedDatabase`, whose
    shards lie on a Dask cluster. The settings come as one `MineSettings`
    (`settings`), or as its six fields by name, each not given taking the
    command line's default, as `MineSettings` holds:

    - `alpha`: patterns start with one of the first `alpha` symbols in code
      order; later symbols may be any. On letters, a to the alpha-th (1 to
      31); on tokens, the first `alpha` tokens of the vocabulary (1 up to
      its size). None, the default, takes it from the data: the letters
      from a up to the highest letter in the data, or every token of the
      vocabulary.
    - `min_size`, `max_size`: the fewest and most symbols a pattern has (at
      least 1, `max_size` not below `min_size`; 3 and 5 by default).
    - `duration`: how spread out an occurrence may be, as above: a finite
      number of at least 0 (at 1 or below no occurrence counts towards
      support; 2 by default).
    - `k`: how many patterns to return (at least 1; 10 by default).
    - `sort_alpha`: list them alphabetically instead (False by default).

    A ValueError names a setting out of range, and a TypeError a value of
    another type.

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

    `symbols`, on letters: the alphabet starts at a, and symbols below it
    (capitals, digits, most punctuation) never start a pattern, so with
    "letters" (the default) data holding any is a ValueError naming them.
    Map them onto letters first, as the command line's `--symbols auto` does
    (`quarn_miner.symbols.SymbolMap(database.distinct_symbols)` maps a
    database and tells each pattern back), or mine them as they are, as
    `PatternMiner.mine` does, with "as-is". Tokens are mined as they are.

    Returns a `MineResult`: a list of `MinedPattern`s (each with its
    `projection` as an `Occurrences`) weakest first, with equal supports in
    reverse alphabetical order (alphabetically with `sort_alpha`), so that
    `result[-1]` is the best; printed or shown in a notebook, it lists the
    best first with support and found_in, and `to_dataframe(result)` gives
    a table best first. Patterns and their `candidates` are told in the
    database's symbols: a pattern of letters as a str, one of tokens as a
    tuple of its tokens."""
    target = _target(database, threads)
    settings = given_settings(
        settings,
        alpha=alpha,
        min_size=min_size,
        max_size=max_size,
        duration=duration,
        k=k,
        sort_alpha=sort_alpha,
    )
    exact = checked_flag("exact", exact)
    if progress is not None and not isinstance(progress, Progress):
        raise TypeError(f"progress must be a Progress or None, not {type(progress).__name__}")
    if symbols not in SYMBOL_RULES:
        raise ValueError(
            f"symbols must be one of {', '.join(map(repr, SYMBOL_RULES))}, not {symbols!r}"
        )
    vocabulary = target.vocabulary
    if vocabulary is None and (symbols == "letters" or settings.alpha is None):
        # One round trip on a cluster.
        held = target.distinct_symbols()
        if symbols == "letters":
            _check_letters(held)
        settings = settings_for_data(settings, lambda: _letters_alpha(held))
    else:
        settings = settings_for_data(settings, lambda: max(len(vocabulary or ()), 1))
    settings = checked_search(
        settings, vocabulary_size=None if vocabulary is None else len(vocabulary)
    )
    if vocabulary is not None and not vocabulary:
        # No token to start a pattern.
        return MineResult(settings=settings)
    return MineResult(target.mine(settings, exact=exact, progress=progress), settings=settings)


def project(
    database: Rows | ShardedDatabase,
    pattern: PatternSymbols,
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
    are located as they are: no alphabet plays a part. On a database of
    tokens the pattern is a sequence of its tokens, or a str of them apart
    by white space, a token that holds white space, a quote or a backslash
    quoted as a POSIX shell quotes it ("'Page View' cart"), as the command
    line takes it and a result prints it; on a vocabulary of int, a word
    that is a whole number is that int, as it prints. A token that the
    database's vocabulary lacks is a ValueError, an item that is no token a
    TypeError. `threads` as for `mine`."""
    duration = checked_non_negative("duration", duration)
    target = _target(database, threads)
    return target.project(_native_pattern(pattern, target.vocabulary), duration=duration)


def project_soft(
    database: Rows | ShardedDatabase,
    pattern: PatternSymbols,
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
    and `threads` as for `project`.

    On a database of tokens a code is the token's place in the vocabulary's
    sorted order (int numerically; str by number when every one is a whole
    number, else by code point): the distance means
    something where that order does, for ordered levels such as integers or
    SAX letters; between names it is that of their places in the alphabet's
    order, which says nothing of what they name."""
    tolerance = checked_non_negative("tolerance", tolerance)
    target = _target(database, threads)
    return target.project_soft(_native_pattern(pattern, target.vocabulary), tolerance=tolerance)


# A pattern as the native side locates it: letters as bytes, tokens as
# their codes.
type NativePattern = bytes | array[int]


@dataclass(frozen=True, slots=True)
class _Native:
    """A database in this process, searched on `threads` threads."""

    rows: _engine.Database
    vocabulary: Vocabulary | None
    threads: int

    def distinct_symbols(self) -> str:
        return self.rows.distinct_symbols

    def mine(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[MinedPattern]:
        found = cast(
            list[NativeMined],
            _engine.mine(self.rows, settings, exact=exact, threads=self.threads, progress=progress),
        )
        told = _told(self.vocabulary)
        return [
            MinedPattern(told(symbols), support, projection, frozenset(told(after)))
            for symbols, support, projection, after in found
        ]

    def project(self, pattern: NativePattern, *, duration: float) -> Occurrences:
        return _engine.project(self.rows, pattern, duration=duration, threads=self.threads)

    def project_soft(self, pattern: NativePattern, *, tolerance: float) -> Occurrences:
        return _engine.project_soft(self.rows, pattern, tolerance=tolerance, threads=self.threads)


@dataclass(frozen=True, slots=True)
class _Sharded:
    """A database whose shards do the work on a cluster."""

    database: ShardedDatabase
    vocabulary: Vocabulary | None

    def distinct_symbols(self) -> str:
        return self.database.distinct_symbols

    def mine(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[MinedPattern]:
        return self.database.mine_sharded(settings, exact=exact, progress=progress)

    def project(self, pattern: NativePattern, *, duration: float) -> Occurrences:
        return self.database.project_sharded(pattern, duration=duration)

    def project_soft(self, pattern: NativePattern, *, tolerance: float) -> Occurrences:
        return self.database.project_soft_sharded(pattern, tolerance=tolerance)


def _target(database: Rows | ShardedDatabase, threads: int | None) -> _Native | _Sharded:
    """The database as a call works on it, decided once: on a cluster,
    where `threads` must stay None, or in this process."""
    if _on_cluster(database, threads):
        return _Sharded(database, database.token_vocabulary)
    threads = checked_threads(threads)
    rows = _database(database)
    return _Native(rows, token_vocabulary(rows), threads)


def _told(vocabulary: Vocabulary | None) -> Callable[[Any], str | tuple[Token, ...]]:
    """How the native search's symbols are told: letters as they are,
    tokens from their codes."""
    return (lambda letters: letters) if vocabulary is None else vocabulary.decoded


def _native_pattern(pattern: PatternSymbols, vocabulary: Vocabulary | None) -> NativePattern:
    """The pattern as the native side of a database of this vocabulary
    takes it."""
    return _symbols(pattern) if vocabulary is None else _codes(pattern, vocabulary)


def _database(rows: Rows) -> _engine.Database:
    if isinstance(rows, _engine.Database):
        return rows
    if isinstance(rows, str | bytes | bytearray) or not isinstance(rows, Iterable):
        one_row = (
            ": a str is one row, and a database is rows of them" if isinstance(rows, str) else ""
        )
        raise TypeError(
            "database must be a Database, a DistributedDatabase or rows of symbols, not "
            f"{type(rows).__name__}{one_row}"
        )
    return Database(rows)


def _codes(pattern: PatternSymbols, vocabulary: Vocabulary) -> array[int]:
    """The pattern's codes in the vocabulary: a str's tokens as its text
    tells them (`Vocabulary.pattern_tokens`), a sequence's its items."""
    symbols: Iterable[object]
    if isinstance(pattern, Pattern | MinedPattern):
        symbols = pattern.pattern
    elif isinstance(pattern, str):
        symbols = vocabulary.pattern_tokens(pattern)
    elif isinstance(pattern, bytes | bytearray) or not isinstance(pattern, Sequence):
        raise TypeError(
            "a pattern must be a Pattern, a MinedPattern, a str or a sequence of tokens, not "
            f"{type(pattern).__name__}"
        )
    else:
        symbols = pattern
    return vocabulary.codes(symbols)


def _on_cluster(database: Rows | ShardedDatabase, threads: int | None) -> TypeIs[ShardedDatabase]:
    """Whether the database lies on a cluster, where `threads` must stay
    None."""
    # The native database first: a protocol's check costs microseconds a call.
    if isinstance(database, _engine.Database) or not isinstance(database, ShardedDatabase):
        return False
    if threads is not None:
        raise ValueError(
            "threads does not apply to a DistributedDatabase: each shard works with the "
            "threads of its worker"
        )
    return True


def _symbols(pattern: PatternSymbols) -> bytes:
    """A pattern of letters as the native side takes it."""
    symbols: Sequence[str | int]
    if isinstance(pattern, str):
        symbols = pattern
    elif isinstance(pattern, Pattern | MinedPattern):
        symbols = pattern.pattern
    else:
        raise TypeError(
            f"a pattern must be a Pattern, a MinedPattern or a str, not {type(pattern).__name__}"
        )
    if not all(isinstance(symbol, str) for symbol in symbols):
        raise TypeError("a pattern of tokens locates in a database of tokens, not of letters")
    try:
        return "".join(symbols).encode("latin-1")  # type: ignore[arg-type]
    except UnicodeEncodeError:
        raise ValueError("Character code point not in range(0x100)") from None


def _letters_alpha(symbols: str) -> int:
    """The alpha that data of these distinct symbols tells, as the command
    line takes it: the letters from a up to the highest of them."""
    alpha = data_alphabet(symbols)
    if alpha < 1:
        raise ValueError(
            f"the database holds no symbol from {FIRST_LETTER!r} up, where the alphabet starts, "
            "to take alpha from: give alpha"
        )
    return alpha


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
