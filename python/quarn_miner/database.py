"""The engine's database, built from rows or read from files.

The native class holds the sequences; reading files, and the errors that
name a file and line, are the readers' work, so the files are read here and
their content handed to the engine.
"""

import operator
import re
from collections.abc import Iterable
from typing import Self, SupportsIndex, cast

from quarn_miner import _engine
from quarn_miner.readers import (
    FilePath,
    line_error,
    read_bytes,
    refuse_single_path,
    symbol_problem,
)

__all__ = ["Database"]

# A symbol is a printable ASCII character other than the space, in rows as
# in the lines of a file.
NO_SYMBOL = re.compile(r"[^!-~]")


class Database(_engine.Database):
    """An immutable native database: `Database(rows)` from str rows or
    sequences of one-character str, or `Database.from_file(path)` and
    `Database.from_files(paths)` from files, one byte per symbol plus 16
    bytes per sequence. Read back with `len`, `[i]` and iteration; files read
    from tell `files` and the file and line of each sequence, `origin(i)`.

    Rows hold symbols as the lines of a file do: printable ASCII characters
    other than the space. A row holding anything else is a ValueError with
    the message the readers give for such a line, naming the row (from 0)
    in place of the file and line.

    `[i]` takes whole numbers only: a slice would be a new database that no
    longer knows the files and lines of its rows, so `list(database)[a:b]`
    says what is meant."""

    # As immutable as its native part: no attribute can be added.
    __slots__ = ()

    def __init__(self, sequences: Iterable[str | Iterable[str]]) -> None:
        try:
            super().__init__(sequences)
        except ValueError:
            # A character past U+00FF stops the native reading: tell it as
            # the readers do, where it comes before any other fault.
            if isinstance(sequences, list | tuple):
                _refuse_no_symbols(sequences)
            raise
        if NO_SYMBOL.search(self.distinct_symbols):
            _refuse_no_symbols(self)

    # Narrower than the native signature, which would take a float too.
    def __getitem__(self, index: SupportsIndex) -> str:  # type: ignore[override]
        # This class holds letters, whose rows are str.
        return cast(str, _engine.Database.__getitem__(self, _sequence_index(self, index)))

    def origin(self, index: SupportsIndex) -> tuple[str, int] | None:  # type: ignore[override]
        return _engine.Database.origin(self, _sequence_index(self, index))

    @classmethod
    def from_file(cls, source: FilePath) -> Self:
        """The sequences of a file by the line rules of `read_sequences`,
        "-" for standard input, read straight into native memory. Any path
        the operating system takes will do; `files` and `origin` tell it as
        os.fsdecode does."""
        return _read_files(cls, (source,))

    @classmethod
    def from_files(cls, sources: Iterable[FilePath]) -> Self:
        """The sequences of the files back to back, numbered in the order of
        the files; the first line refused raises the `InputError` that
        `read_sequences` raises, before any later file is read."""
        refuse_single_path(sources, "sources")
        return _read_files(cls, sources)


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


def _read_files[D: Database](cls: type[D], sources: Iterable[FilePath]) -> D:
    """A database of class `cls` read from the files, or the `InputError` of
    the first line refused."""
    read = _engine.read_files(cls, map(read_bytes, sources))
    if isinstance(read, tuple):
        name, number, line = read
        raise line_error(name, number, line)
    return read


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
