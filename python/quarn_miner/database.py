"""The engine's database, built from rows or read from files.

The native class holds the sequences; reading files, and the errors that
name a file and line, are the readers' work, so the files are read here and
their content handed to the engine.
"""

import operator
import re
import weakref
from collections.abc import Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import Self, SupportsIndex, cast

from quarn_miner import _engine
from quarn_miner.readers import (
    FilePath,
    line_error,
    read_bytes,
    refuse_single_path,
    symbol_problem,
)
from quarn_miner.tables import BadRowRule, SequenceIds, TableSource, read_table
from quarn_miner.vocabulary import (
    CodedRows,
    Token,
    Vocabulary,
    coded_rows,
    joined_vocabulary,
    refused_line_error,
)

__all__ = ["Database", "Row", "token_vocabulary"]

# A row of symbols: a str of letters, or a sequence of letters or tokens.
type Row = str | Iterable[str | int]

# A symbol is a printable ASCII character other than the space, in rows as
# in the lines of a file.
NO_SYMBOL = re.compile(r"[^!-~]")


class Database(_engine.Database):
    """An immutable native database of letters or of tokens.

    `Database(rows)` takes rows of symbols. A str row is one symbol a
    character; a row that is a sequence holds one symbol an item. While
    every symbol is a one-character str (or byte), the database is one of
    letters, one byte a symbol, as the module takes them; an int or a str of
    more than one character in any row makes it a database of tokens, coded
    by `quarn_miner.vocabulary` (2 bytes a symbol up to 65,536 distinct
    tokens, 4 beyond), whose str rows still give a token a character.
    `tokens=True` makes a database of tokens of any rows, `tokens=False`
    refuses rows that are no letters. `Database.from_file(path)`,
    `Database.from_files(paths)` read files, their lines as letters or, with
    `tokens=True`, as words separated by white space; `Database.from_table`
    reads an event table. Each holds 16 bytes a sequence besides.

    Read back with `len`, `[i]` and iteration: a str a row of letters, a
    tuple of tokens a row of tokens. `vocabulary` lists the distinct symbols
    in code order; files read from tell `files` and the file and line of
    each sequence, `origin(i)`; a table tells the id of each sequence,
    `sequence_ids`.

    Letters are printable ASCII characters other than the space, in rows as
    in the lines of a file. A row holding anything else is a ValueError with
    the message the readers give for such a line, naming the row (from 0)
    in place of the file and line. A token is a str of at least one
    character or an int; an empty token is a ValueError, str and int in one
    vocabulary a TypeError, each naming its row and column (from 1).

    `[i]` takes whole numbers only: a slice would be a new database that no
    longer knows the files and lines of its rows, so `list(database)[a:b]`
    says what is meant."""

    # As immutable as its native part: no attribute can be added.
    __slots__ = ()

    def __new__(
        cls, sequences: Iterable[Row] | None = None, /, *, tokens: bool | None = None
    ) -> Self:
        # The native class makes its instances through a bare __new__ too.
        database = super().__new__(cls)
        if sequences is None:
            return database
        if tokens not in (None, True, False):
            raise TypeError(f"tokens must be True, False or None, not {tokens!r}")
        rows = _materialised(sequences)
        if tokens:
            return _coded(cls, coded_rows(rows))
        try:
            # The native reading refuses what is no letter.
            _engine.Database.__init__(database, cast(list[str], rows))
        except (TypeError, ValueError) as error:
            if tokens is None and _holds_tokens(rows):
                return _coded(cls, coded_rows(rows))
            # A character past U+00FF stops the native reading: tell it as
            # the readers do, where it comes before any other fault.
            _refuse_no_symbols(rows)
            _refuse_no_letters(rows, tokens, error)
            raise
        if NO_SYMBOL.search(database.distinct_symbols):
            _refuse_no_symbols(database)
        return database

    def __init__(
        self, sequences: Iterable[Row] | None = None, /, *, tokens: bool | None = None
    ) -> None:
        # __new__ has built the database, which the native __init__ would
        # build again; a wrong self is refused as the native methods refuse
        # it.
        _engine.Database.__len__(self)

    @property
    def vocabulary(self) -> tuple[Token, ...]:
        """The distinct symbols in code order: a database's letters, as
        one-character str, or its tokens."""
        tokens = token_vocabulary(self)
        return tuple(self.distinct_symbols) if tokens is None else tokens.tokens

    @property
    def sequence_ids(self) -> tuple[object, ...] | None:
        """The id of each sequence in the table it was read from, by
        sequence; None for a database read from rows or files."""
        token_vocabulary(self)
        known = _TOKENS.get(self)
        return None if known is None or known.sequence_ids is None else known.sequence_ids.get()

    # Narrower than the native signature, which would take a float too.
    def __getitem__(self, index: SupportsIndex) -> str | tuple[Token, ...]:  # type: ignore[override]
        row = _engine.Database.__getitem__(self, _sequence_index(self, index))
        tokens = token_vocabulary(self)
        return row if tokens is None else tokens.decoded(cast(tuple[int, ...], row))

    def __iter__(self) -> Iterator[str | tuple[Token, ...]]:  # type: ignore[override]
        tokens = token_vocabulary(self)
        rows = _engine.Database.__iter__(self)
        if tokens is None:
            return rows
        return (tokens.decoded(cast(tuple[int, ...], row)) for row in rows)

    def origin(self, index: SupportsIndex) -> tuple[str, int] | None:  # type: ignore[override]
        return _engine.Database.origin(self, _sequence_index(self, index))

    @classmethod
    def from_file(cls, source: FilePath, *, tokens: bool = False) -> Self:
        """The sequences of a file by the line rules of `read_sequences`,
        "-" for standard input, read straight into native memory; with
        `tokens`, each line's words, separated by white space, are its
        symbols (str tokens). Any path the operating system takes will do;
        `files` and `origin` tell it as os.fsdecode does."""
        return _read_files(cls, (source,), tokens=tokens)

    @classmethod
    def from_files(cls, sources: Iterable[FilePath], *, tokens: bool = False) -> Self:
        """The sequences of the files back to back, numbered in the order of
        the files, as `from_file` reads each; the first line refused raises
        the `InputError` that `read_sequences` raises, before any later file
        is read."""
        refuse_single_path(sources, "sources")
        return _read_files(cls, sources, tokens=tokens)

    @classmethod
    def from_table(
        cls,
        table: TableSource,
        *,
        sequence: str,
        order: str | None = None,
        event: str,
        order_as_text: bool = False,
        on_bad_rows: BadRowRule = "error",
    ) -> Self:
        """The sequences of an event table: a CSV file (.csv, .csv.gz), a
        Parquet file (.parquet), a pandas DataFrame or a pyarrow Table. Rows
        are grouped by the `sequence` column into sequences, numbered in the
        order their ids first appear (`sequence_ids` tells each id); ordered
        within each by the `order` column (numbers and ISO-8601 times as
        such, or text by code point with `order_as_text=True`), where it
        ties or without it as the table lists them; the `event` column's
        values are the tokens. A table with bad rows (an empty cell, an
        order of no kind) is an `InputError` naming them, or, with
        `on_bad_rows="skip"`, read without them and told by a
        `SkippedRowsWarning`. `quarn_miner.tables` tells the rest."""
        read = read_table(
            table,
            sequence=sequence,
            order=order,
            event=event,
            order_as_text=order_as_text,
            on_bad_rows=on_bad_rows,
        )
        return _coded(cls, read.rows, read.ids)


def _sequence_index(database: _engine.Database, index: SupportsIndex) -> int:
    """`index` as a sequence number of the database, negative counting from
    the end."""
    try:
        number = operator.index(index)
    except TypeError:
        raise TypeError(f"database indices must be integers, not {type(index).__name__}") from None
    if not -len(database) <= number < len(database):
        raise IndexError("sequence index out of range")
    return number


def _read_files[D: Database](cls: type[D], sources: Iterable[FilePath], *, tokens: bool) -> D:
    """A database of class `cls` read from the files, or the `InputError` of
    the first line refused."""
    if not tokens:
        read = _engine.read_files(cls, map(read_bytes, sources))
        if isinstance(read, tuple):
            raise line_error(*read)
        return read
    read_tokens = _engine.read_token_files(cls, map(read_bytes, sources))
    if len(read_tokens) == 3:
        raise refused_line_error(*read_tokens)
    database, vocabulary = read_tokens
    _TOKENS[database] = _Tokens(joined_vocabulary(vocabulary))
    return database


def _coded[D: Database](
    cls: type[D], rows: CodedRows, sequence_ids: SequenceIds | None = None
) -> D:
    """A database of tokens of class `cls`, of rows coded."""
    database = cls.from_codes(rows.codes, rows.lengths, len(rows.vocabulary))
    _TOKENS[database] = _Tokens(rows.vocabulary, sequence_ids)
    return database


@dataclass(frozen=True, slots=True)
class _Tokens:
    """What the package knows of a database of tokens beyond its codes."""

    vocabulary: Vocabulary
    sequence_ids: SequenceIds | None = None


# The native class holds no Python objects, and a slot of the package's
# class would be an attribute that an instance never built could be asked
# for: the tokens are kept beside each database, for as long as it lives.
_TOKENS: weakref.WeakKeyDictionary[_engine.Database, _Tokens] = weakref.WeakKeyDictionary()


def token_vocabulary(database: _engine.Database) -> Vocabulary | None:
    """The vocabulary of a database of tokens; None for letters. Only
    the package's Database knows its tokens: the native one, holding only
    their codes, is a TypeError, even with an empty vocabulary, as is
    anything else."""
    holds_codes = _engine.Database.holds_codes.fget(database)  # type: ignore[attr-defined]
    known = _TOKENS.get(database)
    if known is None and holds_codes:
        raise TypeError(
            "a database of tokens is a quarn_miner.Database, which knows its tokens, not "
            f"{type(database).__name__}"
        )
    return None if known is None else known.vocabulary


def _materialised(sequences: Iterable[Row]) -> Sequence[Row]:
    """The rows, each readable twice: once as letters and, where they turn
    out to hold tokens, once more."""
    rows = sequences if isinstance(sequences, list | tuple) else list(sequences)
    if all(isinstance(row, str | list | tuple | bytes | bytearray) for row in rows):
        return rows
    return [
        row
        if isinstance(row, str | list | tuple | bytes | bytearray) or not _iterable(row)
        else tuple(row)
        for row in rows
    ]


def _iterable(row: object) -> bool:
    return hasattr(type(row), "__iter__")


def _holds_tokens(rows: Sequence[Row]) -> bool:
    """Whether a row that is a sequence holds an int or a str of more than
    one character: a symbol no letter is."""
    return any(
        isinstance(symbol, int) or (isinstance(symbol, str) and len(symbol) > 1)
        for row in rows
        if isinstance(row, list | tuple)
        for symbol in row
    )


def _refuse_no_letters(
    rows: Sequence[Row], tokens: bool | None, error: TypeError | ValueError
) -> None:
    """Raises the native reading's `error` with the row and column of the
    first item of a sequence row that is no letter (a one-character str or
    byte), which is the item it refused."""
    for index, row in enumerate(rows):
        if not isinstance(row, list | tuple):
            continue
        for column, symbol in enumerate(row, 1):
            if isinstance(symbol, str | bytes | bytearray) and len(symbol) == 1:
                continue
            rule = ": tokens=False takes rows of letters" if tokens is False else ""
            raise type(error)(f"row {index}, column {column}: {error}{rule}") from None


def _refuse_no_symbols(rows: Iterable[object]) -> None:
    """Raises the error for the first character of the rows that is no
    symbol, as the readers tell it for a line; returns at a row or item of
    another kind, whose own error the native reading tells."""
    for index, row in enumerate(rows):
        if not isinstance(row, str | list | tuple):
            return
        for column, symbol in enumerate(row, 1):
            if not isinstance(symbol, str) or len(symbol) != 1:
                return
            problem = symbol_problem(symbol, column)
            if problem is not None:
                raise ValueError(f"row {index}: {problem}")
