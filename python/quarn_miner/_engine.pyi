import collections.abc
import typing
from typing import Self

from _quarn_miner import Pattern
from quarn_miner.settings import MineSettings

class Occurrences(collections.abc.Mapping[int, tuple[int, int]]):
    """Where a pattern occurs: an immutable mapping from sequence to (start, end), end excluded, in
    ascending sequence order, equal (both ways) to the dict that `_quarn_miner` returns for the
    same search.

    It holds three int32 columns, read-only memoryviews that numpy reads without a copy:
    `sequences` (ascending), `starts` and `ends`, row by row.

        >>> found = project(["abcab", "bcabc", "xxxx"], "cab", duration=2.0)
        >>> found
        <Occurrences in 2 sequences: {0: (2, 5), 1: (1, 4)}>
        >>> found[1], 2 in found, found == {0: (2, 5), 1: (1, 4)}
        ((1, 4), False, True)
        >>> list(found.starts)  # numpy.asarray(found.starts) shares its memory
        [2, 1]

    `len`, `in` and `[i]` search the sorted sequences and build no dict; keys, items, values and
    get are a Mapping's. Occurrences(mapping) makes one from a mapping of the same shape.
    `to_dataframe()` needs pandas."""

    def __init__(
        self,
        projection: collections.abc.Mapping[
            typing.SupportsInt | typing.SupportsIndex,
            tuple[
                typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex
            ],
        ],
    ) -> None: ...
    @property
    def sequences(self) -> memoryview:
        """The sequences where the pattern occurs, ascending: a read-only int32 memoryview
        of the entries, which numpy reads without a copy."""
    @property
    def starts(self) -> memoryview:
        """Where each occurrence starts, row by row with `sequences`: a read-only int32
        memoryview."""
    @property
    def ends(self) -> memoryview:
        """One past where each occurrence ends, row by row with `sequences`: a read-only
        int32 memoryview."""
    def __len__(self) -> int: ...
    def __getitem__(self, sequence: object) -> tuple[int, int]: ...
    def __contains__(self, sequence: object) -> bool: ...
    def __iter__(self) -> collections.abc.Iterator[int]: ...
    def __eq__(self, other: object) -> bool: ...
    def to_dataframe(self, *, database: typing.Any = None) -> object:
        """A pandas DataFrame of the columns sequence, start and end; with the
        `database` searched, the columns that name each sequence in the user's
        data follow sequence: sequence_id for a database read from a table, file
        and line for one read from files. Needs pandas."""
    def keys(self) -> collections.abc.KeysView[int]:
        """The sequences where the pattern occurs, as a Mapping's keys."""
    def items(self) -> collections.abc.ItemsView[int, tuple[int, int]]:
        """The (sequence, (start, end)) pairs, as a Mapping's items."""
    def values(self) -> collections.abc.ValuesView[tuple[int, int]]:
        """The (start, end) of each sequence, as a Mapping's values."""
    def get(self, sequence: object, default: typing.Any = None) -> typing.Any:
        """The (start, end) in `sequence`, or `default` where the pattern does not occur."""
    def __repr__(self) -> str: ...
    def _repr_html_(self) -> str: ...

class Database:
    """Sequences of symbols in native memory, one byte a symbol, read by the
    engine's searches without the interpreter lock. quarn_miner.Database,
    its subclass, checks the rows and reads files: use that one."""

    def __init__(
        self, sequences: collections.abc.Iterable[str | collections.abc.Iterable[str]]
    ) -> None:
        """A database of the rows: each a str, or an iterable of one-character
        str, of code points up to U+00FF."""
    @classmethod
    def from_codes(
        cls: type[Self],
        codes: collections.abc.Buffer,
        lengths: collections.abc.Buffer,
        vocabulary_size: typing.SupportsInt | typing.SupportsIndex,
    ) -> Self:
        """A database of class `cls` of `codes` (a buffer of uint32, each below
        `vocabulary_size`, at most 2**24), `lengths[i]` of them (a buffer of
        int64) for sequence i, back to back."""
    def __len__(self) -> int: ...
    def __getitem__(
        self, arg0: typing.SupportsInt | typing.SupportsIndex, /
    ) -> str | tuple[int, ...]: ...
    def __iter__(self) -> collections.abc.Iterator[str | tuple[int, ...]]: ...
    @property
    def symbol_count(self) -> int:
        """The number of symbols in all the sequences together."""
    @property
    def vocabulary_size(self) -> int:
        """The number of codes of the vocabulary of a database of codes; 0 for one of
        letters."""
    @property
    def holds_codes(self) -> bool:
        """Whether the database holds a vocabulary's codes, even an empty one; False
        for one of letters."""
    @property
    def distinct_symbols(self) -> str:
        """Each symbol that occurs in the database once, in code order:
        Database(['cab', 'ba']).distinct_symbols == 'abc'."""
    @property
    def files(self) -> list[str]:
        """The files read, in the order read; empty for a database of rows."""
    def origin(self, index: typing.SupportsInt | typing.SupportsIndex) -> tuple[str, int] | None:
        """The file and line (from 1) that sequence `index` was read from, a
        negative index counting from the end; None for a database of rows."""
    def translated(self, table: bytes) -> Self:
        """A database of the same class with each symbol replaced by its byte in
        `table` (256 bytes, as bytes.maketrans makes), files and lines kept."""
    def recoded(
        self,
        table: collections.abc.Buffer,
        *,
        vocabulary_size: typing.SupportsInt | typing.SupportsIndex = 0,
    ) -> Self:
        """A database of codes with each code c replaced by table[c] (a buffer of
        uint32, one new code per code of the vocabulary), files and lines kept;
        its vocabulary holds `vocabulary_size` codes (at most 2**24), or as many
        as the highest new code needs where that is more."""
    def __repr__(self) -> str: ...

def read_files[D: Database](
    cls: type[D], texts: collections.abc.Iterable[tuple[str, bytes]]
) -> D | tuple[str, int, bytes]:
    """A database of class `cls` read from (name, content) pairs, each content
    read line by line as quarn_miner.read_sequences reads a file; or, at
    the first line refused, its (name, line number, line bytes)."""

def read_token_files[D: Database](
    cls: type[D], texts: collections.abc.Iterable[tuple[str, bytes]]
) -> tuple[D, bytes] | tuple[str, int, bytes | None]:
    """A database of codes of class `cls` read from (name, content) pairs, each
    line's words split on ASCII white space, with its vocabulary: the words'
    UTF-8 bytes, sorted (by number when every word is a whole number), code
    c the c-th, joined by line feeds; or, at the
    first line refused, its (name, line number, line bytes), None for the
    bytes of the line whose words pass 2**24 distinct tokens."""

def merged_vocabularies(
    vocabularies: collections.abc.Sequence[bytes],
) -> tuple[bytes, list[bytes]] | None:
    """The vocabularies, each its words' bytes in code order joined by line
    feeds, as one: (its words joined so, for each vocabulary the code in it
    of each of its words, as bytes of uint32); None as soon as their distinct
    words pass 2**24."""

def grouped_events(
    values: collections.abc.Buffer,
    codes: collections.abc.Buffer,
    groups: collections.abc.Buffer,
    group_count: typing.SupportsInt | typing.SupportsIndex,
    rows: collections.abc.Buffer,
) -> tuple[memoryview, memoryview, memoryview]:
    """The rows of an event table grouped into sequences: row r holds value
    values[r], of code codes[values[r]], in group groups[r] (below
    `group_count`; buffers of uint32). Sequences come in the order of their
    group's first row; within one, rows come in the order `rows` lists them
    (a buffer of int64 listing every row once), or in the table's order where
    it is empty. Returns every sequence's codes back to back, each sequence's
    length and each sequence's group, as buffers of uint32, int64 and uint32."""

class Progress:
    """How far a search has got, for another thread to read while it runs:
        progress = quarn_miner.Progress()
        quarn_miner.mine(rows, settings=settings, progress=progress)  # one thread
        print(progress)  # another: Progress(patterns_taken=..., weakest_kept=...)
    Neither count goes back once the search keeps k patterns."""

    def __init__(self) -> None:
        """A progress at its start: nothing taken, nothing kept."""
    @property
    def patterns_taken(self) -> int:
        """How many patterns the search has taken from its queue and looked at so far."""
    @property
    def weakest_kept(self) -> int:
        """The lowest support among the best patterns kept so far, which only
        grows once k are kept; -1 while none is."""
    def __repr__(self) -> str: ...

def projection_size(pattern: Pattern) -> int:
    """The number of sequences where a mined pattern occurs, its found_in:
    len(pattern.projection) without building the projection's dict."""

def counted_towards_support(
    starts: collections.abc.Buffer,
    ends: collections.abc.Buffer,
    *,
    length: typing.SupportsInt | typing.SupportsIndex,
    duration: typing.SupportsFloat | typing.SupportsIndex,
) -> memoryview:
    """Whether each occurrence, from starts[i] to ends[i] (excluded), of a
    pattern of `length` symbols found with `duration` counts towards its
    support, as the search counts it: with fewer unmatched positions
    (end - start - length) than (duration - 1) x (length - 1), truncated
    towards 0 within 32 bits (a NaN as 0), or any number when that is below
    0; a pattern of one symbol counts wherever it occurs. `starts` and `ends`
    are int32 buffers of one length, as an Occurrences' columns; the
    answer is a memoryview of bool."""

def mine(
    database: Database,
    settings: MineSettings,
    *,
    exact: bool,
    threads: typing.SupportsInt | typing.SupportsIndex,
    progress: Progress | None = None,
) -> (
    list[tuple[str, int, Occurrences, str]]
    | list[tuple[tuple[int, ...], int, Occurrences, tuple[int, ...]]]
):
    """The k patterns of highest support by the settings, searched on
    `threads` threads (at least 1) without the interpreter lock. `exact`:
    the true top k, else what PatternMiner.mine finds. Listed weakest first
    (alphabetically with sort_alpha), each as (symbols, support, projection,
    candidates), the projection an Occurrences, the candidates in code order.
    quarn_miner.mine checks the arguments and calls this."""

def project(
    database: Database,
    pattern: bytes | collections.abc.Iterable[typing.SupportsInt | typing.SupportsIndex],
    *,
    duration: typing.SupportsFloat | typing.SupportsIndex,
    threads: typing.SupportsInt | typing.SupportsIndex,
) -> Occurrences:
    """Where the pattern (its symbols' bytes) occurs exactly: each sequence
    where it does, in ascending order, to the (start, end) of its first
    occurrence, end excluded, spanning at most `duration` x its length
    positions. quarn_miner.project checks the arguments and calls this."""

def project_soft(
    database: Database,
    pattern: bytes | collections.abc.Iterable[typing.SupportsInt | typing.SupportsIndex],
    *,
    tolerance: typing.SupportsFloat | typing.SupportsIndex,
    threads: typing.SupportsInt | typing.SupportsIndex,
) -> Occurrences:
    """Where the pattern (its symbols' bytes) occurs approximately: each
    sequence, in ascending order, to the (start, end) of its first window of
    the pattern's length whose symbol codes lie within a Euclidean distance
    of length x `tolerance` of the pattern's. quarn_miner.project_soft checks
    the arguments and calls this."""

class Shard:
    """One part of a database where a worker holds it, answering the requests
    of mine_sharded, project_sharded and project_soft_sharded on another
    machine; quarn_miner.distributed.DistributedDatabase runs them."""

    def __init__(
        self, database: Database, threads: typing.SupportsInt | typing.SupportsIndex = 1
    ) -> None:
        """A shard of the database's sequences, of letters or of codes, working on
        `threads` threads (at least 1); it keeps the database alive."""
    def __len__(self) -> int: ...
    def handle(self, request: bytes) -> bytes:
        """The reply to one request of a driver, without the interpreter lock."""
    def end_session(self, session: typing.SupportsInt | typing.SupportsIndex) -> None:
        """Forgets what the search `session` kept here; nothing for a session
        unknown or ended."""

def mine_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    settings: MineSettings,
    *,
    session: typing.SupportsInt | typing.SupportsIndex,
    exact: bool,
    progress: Progress | None = None,
    codes: bool = False,
) -> tuple[list[tuple[str | tuple[int, ...], int, int, int, str | tuple[int, ...]]], int]:
    """What mine finds in the database whose shards hold `sizes` sequences
    each, in order, reached through `link` (a request to the replies of
    every shard, in shard order), with the number of round trips taken.
    `session` names the search to the shards: a number no other runs under.
    Each pattern comes as (symbols, support, id, entries, candidates): its
    entries stay on the shards under the session, for fetch_sharded to read.
    With `codes` the shards hold a vocabulary's codes, and symbols and
    candidates are tuples of codes."""

def fetch_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    *,
    session: typing.SupportsInt | typing.SupportsIndex,
    ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    entries: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    codes: bool = False,
) -> list[Occurrences]:
    """The entries of the patterns `ids` that the search `session` keeps on the
    shards, `entries` of them in all, as one Occurrences per pattern;
    `codes` as mine_sharded took it."""

def project_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    pattern: bytes | collections.abc.Iterable[typing.SupportsInt | typing.SupportsIndex],
    *,
    duration: typing.SupportsFloat | typing.SupportsIndex,
) -> Occurrences:
    """What project finds in the sharded database, as mine_sharded reaches it:
    a pattern of letters as bytes, of codes as ints."""

def project_soft_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    pattern: bytes | collections.abc.Iterable[typing.SupportsInt | typing.SupportsIndex],
    *,
    tolerance: typing.SupportsFloat | typing.SupportsIndex,
) -> Occurrences:
    """What project_soft finds in the sharded database, as mine_sharded
    reaches it."""
