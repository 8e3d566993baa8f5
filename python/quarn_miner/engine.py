"""The package's own fast layer: the true top k, every core, native input.

`mine`, `project` and `project_soft` run on the native core with the
interpreter lock released, split over `threads` threads; every result is the
same for every thread count.
"""

from array import array
from collections.abc import Iterable, Sequence
from typing import Any, Literal, Protocol, TypeIs, cast, runtime_checkable

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner._engine import Progress
from quarn_miner.alphabet import FIRST_LETTER
from quarn_miner.checks import checked_flag, checked_non_negative, checked_threads, default_threads
from quarn_miner.database import Database, Row, token_vocabulary
from quarn_miner.results import MinedPattern
from quarn_miner.settings import MineSettings, checked_search, given_settings
from quarn_miner.vocabulary import Token, decoded

# Rows of symbols, letters or tokens, as `Database` takes them.
type Rows = Database | Iterable[Row]
# A pattern the native search finds on a database of tokens: its codes, its
# support and its projection.
type NativeMined = tuple[tuple[int, ...], int, dict[int, tuple[int, int]]]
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

    def mine_sharded(
        self, settings: MineSettings, *, exact: bool, progress: Progress | None
    ) -> list[Pattern]: ...

    def project_sharded(self, pattern: bytes, *, duration: float) -> dict[int, tuple[int, int]]: ...

    def project_soft_sharded(
        self, pattern: bytes, *, tolerance: float
    ) -> dict[int, tuple[int, int]]: ...


__all__ = ["Database", "Progress", "default_threads", "mine", "project", "project_soft"]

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
) -> list[Any]:
    """The k patterns of highest support.

    The settings come as one `MineSettings`, or as its six fields by name:
    `alpha`, `min_size`, `max_size`, `duration` and `k` then required,
    `sort_alpha` False unless given. The patterns found are the module's
    `Pattern`s on a database of letters; on a database of tokens, whose
    symbols they cannot hold, `MinedPattern`s whose symbols are a tuple of
    its tokens, and `alpha` defaults to the size of its vocabulary.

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

    The settings are those the command line takes: `alpha` from 1 to 31
    (on a database of tokens, to the size of its vocabulary: the first
    `alpha` tokens in code order start a pattern), `min_size`, `max_size`
    and `k` at least 1 (within 32 bits), `max_size` not below `min_size`
    and `duration` a finite number of at least 0; a
    ValueError names any other, and a TypeError a value of another type.
    `threads` is from 1 to MAX_THREADS (1024); a call never runs on more
    threads than the cores this process may run on, since more would only
    wait for one.

    The alphabet starts at a: symbols below it (capitals, digits, most
    punctuation) never start a pattern, so with `symbols="letters"` (the
    default) data holding any is a ValueError naming them. Map them onto
    letters first, as the command line's `--symbols auto` does
    (`quarn_miner.symbols.SymbolMap(database.distinct_symbols)` maps a
    database and tells each pattern back), or mine them as they are, as
    `PatternMiner.mine` does, with `symbols="as-is"`.

    A `DistributedDatabase` gets the same answer from its shards, each
    working with its worker's threads: `threads` stays None."""
    rows = None if isinstance(database, ShardedDatabase) else _database(database)
    tokens = None if rows is None else token_vocabulary(rows)
    if tokens is not None and alpha is None and settings is None:
        alpha = max(len(tokens), 1)
    settings = checked_search(
        given_settings(
            settings,
            alpha=alpha,
            min_size=min_size,
            max_size=max_size,
            duration=duration,
            k=k,
            sort_alpha=sort_alpha,
        ),
        vocabulary_size=None if tokens is None else len(tokens),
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
        return database.mine_sharded(settings, exact=exact, progress=progress)
    threads = checked_threads(threads)
    assert rows is not None
    if tokens is not None:
        if not tokens:
            # No token to start a pattern.
            return []
        found = _engine.mine(rows, settings, exact=exact, threads=threads, progress=progress)
        return [
            MinedPattern(decoded(codes, tokens), support, projection)
            for codes, support, projection in cast(list[NativeMined], found)
        ]
    if symbols == "letters":
        _check_letters(rows.distinct_symbols)
    found = _engine.mine(rows, settings, exact=exact, threads=threads, progress=progress)
    # A database of letters gives the module's patterns.
    return cast(list[Pattern], found)


def project(
    database: Rows | ShardedDatabase,
    pattern: PatternSymbols,
    *,
    duration: float,
    threads: int | None = None,
) -> dict[int, tuple[int, int]]:
    """Where the pattern occurs exactly, as `PatternMiner.project` finds it;
    `duration` is a finite number of at least 0, `threads` as for `mine`.
    Any symbols are located as they are: no alphabet plays a part. On a
    database of tokens the pattern is a sequence of its tokens (a str, one
    token a character); a token the database never holds occurs nowhere."""
    duration = checked_non_negative("duration", duration)
    if _on_cluster(database, threads):
        return database.project_sharded(_symbols(pattern), duration=duration)
    threads = checked_threads(threads)
    rows = _database(database)
    tokens = token_vocabulary(rows)
    if tokens is None:
        return _engine.project(rows, _symbols(pattern), duration=duration, threads=threads)
    codes = _codes(pattern, tokens)
    if codes is None:
        return {}
    return _engine.project(rows, codes, duration=duration, threads=threads)


def project_soft(
    database: Rows | ShardedDatabase,
    pattern: PatternSymbols,
    *,
    tolerance: float,
    threads: int | None = None,
) -> dict[int, tuple[int, int]]:
    """Where the pattern occurs approximately, as `PatternMiner.project_soft`
    finds it; `tolerance` is a finite number of at least 0 (at 0 no window
    passes), `threads` as for `mine`.

    The distance is that of symbol codes. On a database of tokens a code
    is the token's place in the vocabulary's sorted order (str by code
    point, int numerically): the distance means something where that order
    does, for ordered levels such as integers or SAX letters. The pattern is
    a sequence of the database's tokens; one it never holds has no code, and
    is a ValueError."""
    tolerance = checked_non_negative("tolerance", tolerance)
    if _on_cluster(database, threads):
        return database.project_soft_sharded(_symbols(pattern), tolerance=tolerance)
    threads = checked_threads(threads)
    rows = _database(database)
    tokens = token_vocabulary(rows)
    if tokens is None:
        return _engine.project_soft(rows, _symbols(pattern), tolerance=tolerance, threads=threads)
    codes = _codes(pattern, tokens)
    if codes is None:
        absent = next(token for token in _pattern_tokens(pattern) if token not in tokens)
        raise ValueError(
            f"token {absent!r} of the pattern is not in the database's vocabulary, so it has "
            "no code to measure a distance from"
        )
    return _engine.project_soft(rows, codes, tolerance=tolerance, threads=threads)


def _database(rows: Rows) -> _engine.Database:
    return rows if isinstance(rows, _engine.Database) else Database(rows)


def _pattern_tokens(pattern: PatternSymbols) -> Sequence[Token]:
    """A pattern's tokens: a str's characters, or its items."""
    if isinstance(pattern, Pattern | MinedPattern):
        return tuple(pattern.pattern)
    if isinstance(pattern, bytes | bytearray) or not isinstance(pattern, str | Sequence):
        raise TypeError(
            "a pattern must be a Pattern, a MinedPattern, a str or a sequence of tokens, not "
            f"{type(pattern).__name__}"
        )
    return pattern


def _codes(pattern: PatternSymbols, tokens: Sequence[Token]) -> array[int] | None:
    """The pattern's codes in the vocabulary `tokens`; None when a token of
    it is not there."""
    code_of = {token: code for code, token in enumerate(tokens)}
    codes = array("I")
    for token in _pattern_tokens(pattern):
        code = code_of.get(token)
        if code is None or isinstance(token, bool):
            return None
        codes.append(code)
    return codes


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


def _symbols(pattern: PatternSymbols) -> bytes:
    """A pattern of letters as the native side takes it."""
    symbols: Sequence[str | int]
    if isinstance(pattern, str):
        symbols = pattern
    elif isinstance(pattern, Pattern | MinedPattern):
        symbols = pattern.pattern
    else:
        raise TypeError(f"a pattern must be a Pattern or a str, not {type(pattern).__name__}")
    if not all(isinstance(symbol, str) for symbol in symbols):
        raise TypeError("a pattern of tokens locates in a database of tokens, not of letters")
    try:
        return "".join(symbols).encode("latin-1")  # type: ignore[arg-type]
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
