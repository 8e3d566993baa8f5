"""Reading symbol databases and numeric series from files or standard input."""

import csv
import math
import os
import sys
from collections.abc import Iterable, Iterator
from contextlib import contextmanager
from typing import IO, cast

from quarn_miner.alphabet import LAST_CODE

STDIN_NAME = "<stdin>"

# A path as the operating system takes it; "-" stands for standard input.
type FilePath = str | bytes | os.PathLike[str] | os.PathLike[bytes]
# A path, or an open binary or text file.
type Source = FilePath | IO[bytes] | IO[str]


class InputError(ValueError):
    """Input that cannot be used; the message names the file and, where there
    is one, the line."""


def read_sequences(source: Source) -> list[list[str]]:
    """Reads one sequence per line, each character one symbol. White space
    around a line is dropped; blank lines and lines whose first character
    other than white space is # are skipped; "-" reads standard input.

    Raises InputError for a file that cannot be read, text that is not UTF-8,
    white space or control characters inside a sequence, and symbols above
    code 127."""
    name, lines = _content_lines(source)
    sequences = []
    for number, line in lines:
        symbols = line.strip()
        if not (symbols.isascii() and symbols.isprintable() and " " not in symbols):
            raise _symbol_error(line, name, number)
        sequences.append(list(symbols))
    return sequences


def read_bytes(source: FilePath) -> tuple[str, bytes]:
    """The name and the whole content of a file, "-" for standard input; the
    name of a path that is no text holds what os.fsdecode makes of it."""
    with _opened(source) as (name, file):
        try:
            content = file.read()
        except OSError as error:
            raise InputError(f"{name}: {error.strerror or error}") from None
    # A path or "-" is always read in binary.
    return name, cast(bytes, content)


def check_readable(path: FilePath) -> None:
    """Raises the `InputError` that reading the file would raise when it
    cannot be opened, without reading it."""
    with _opened(path):
        pass


def refuse_standard_input(paths: list[str]) -> None:
    """Refuses "-" among the paths for a reader of files only: a cluster."""
    if "-" in paths:
        raise InputError(f"{STDIN_NAME}: a cluster reads files, not standard input")


def refuse_single_path(paths: object, argument: str) -> None:
    """Refuses a path given for a list of them, whose letters or bytes
    would otherwise be taken for paths."""
    if isinstance(paths, str | bytes | os.PathLike):
        raise TypeError(
            f"{argument} must be an iterable of paths, not a single {type(paths).__name__}"
        )


def line_error(name: str, number: int, raw: bytes) -> InputError:
    """The error `read_sequences` raises for this line of a file."""
    try:
        line = _decoded(raw, name, number).rstrip("\r\n")
    except InputError as error:
        return error
    return _symbol_error(line, name, number)


# What stands between symbols where nothing may.
SEPARATORS = {" ": "a space", "\t": "a tab", "\r": "a carriage return"}


def _symbol_error(line: str, name: str, number: int) -> InputError:
    """The error for the first character of a sequence line that is no symbol."""
    first = len(line) - len(line.lstrip())
    for column, symbol in enumerate(line.strip(), first + 1):
        problem = symbol_problem(symbol, column)
        if problem is not None:
            return InputError(f"{name}:{number}: {problem}")
    raise AssertionError(f"line {number} holds only symbols")


def symbol_problem(symbol: str, column: int) -> str | None:
    """Why a character in this column of a sequence is no symbol; None for
    a symbol."""
    if ord(symbol) > LAST_CODE:
        return (
            f"symbol {symbol!r} (code {ord(symbol)}) in column {column} is above code {LAST_CODE}"
        )
    if symbol.isspace() or not symbol.isprintable():
        what = SEPARATORS.get(symbol, f"control character {symbol!r}")
        return (
            f"{what} in column {column} inside a sequence: its symbols follow each other with "
            "nothing between them"
        )
    return None


def read_series(source: Source, column: int | str | None = None) -> list[float]:
    """Reads a series of finite numbers: one per line, or, with `column`, one
    per row of comma-separated values. `column` is a 1-based index or a name
    from the header. A header is the first row; with an index it is told
    apart from data by not holding a number in that column. Blank lines and
    lines whose first character other than white space is # are skipped; "-"
    reads standard input."""
    if isinstance(column, int) and column < 1:
        raise ValueError(f"columns count from 1, not {column}")
    name, lines = _content_lines(source)
    if column is None:
        return [_number(line.strip(), name, number) for number, line in lines]
    values: list[float] = []
    index = column - 1 if isinstance(column, int) else None
    for row, (number, line) in enumerate(lines):
        fields = next(csv.reader([line]))
        if index is None:
            index = _header_index(fields, str(column), name, number)
        elif row > 0 or not _is_header(fields, index):
            if index >= len(fields):
                raise InputError(
                    f"{name}:{number}: no column {index + 1}: the row has {len(fields)}"
                )
            values.append(_number(fields[index].strip(), name, number))
    return values


def _is_header(fields: list[str], index: int) -> bool:
    try:
        float(fields[index])
    except ValueError, IndexError:
        return True
    return False


def _header_index(header: list[str], column: str, name: str, number: int) -> int:
    names = [field.strip() for field in header]
    if column not in names:
        raise InputError(f"{name}:{number}: no column {column!r} in the header {', '.join(names)}")
    return names.index(column)


def _number(text: str, name: str, number: int) -> float:
    try:
        value = float(text)
    except ValueError:
        hint = " (for comma-separated values give --column)" if "," in text else ""
        raise InputError(f"{name}:{number}: not a number: {text!r}{hint}") from None
    if not math.isfinite(value):
        raise InputError(f"{name}:{number}: not a finite number: {text!r}")
    return value


@contextmanager
def _opened(source: Source) -> Iterator[tuple[str, IO[bytes] | IO[str]]]:
    if not isinstance(source, str | bytes | os.PathLike):
        if not hasattr(source, "read"):
            raise TypeError(
                "a source is a path (str, bytes or os.PathLike), '-' or an open file, "
                f"not {type(source).__name__}"
            )
        yield str(getattr(source, "name", "<file>")), source
        return
    path = os.fsdecode(source)
    if path == "-":
        yield STDIN_NAME, sys.stdin.buffer
        return
    # Only open()'s own error is the source's: the body's errors pass through.
    try:
        file = open(path, "rb")  # noqa: SIM115
    except OSError as error:
        raise InputError(f"{path}: {error.strerror or error}") from None
    with file:
        yield path, file


def _content_lines(source: Source) -> tuple[str, list[tuple[int, str]]]:
    """The source's name, and its lines numbered from 1, without line ends,
    blank lines and comments (lines whose first character other than white
    space is #)."""
    with _opened(source) as (name, file):
        lines = [
            (number, line)
            for number, line in _numbered_lines(name, file)
            if line.strip() and not line.lstrip().startswith("#")
        ]
    return name, lines


def _numbered_lines(name: str, file: Iterable[bytes | str]) -> Iterator[tuple[int, str]]:
    number = 0
    try:
        for number, raw in enumerate(file, start=1):
            yield number, _decoded(raw, name, number).rstrip("\r\n")
    except UnicodeDecodeError as error:
        # A text stream decodes a chunk at a time, and only when the text it
        # holds has no whole line left: the bad byte is on the next line, or
        # on one after it within the chunk.
        line = number + 1 + bytes(error.object[: error.start]).count(b"\n")
        raise InputError(f"{name}:{line}: invalid UTF-8") from None
    except OSError as error:
        raise InputError(f"{name}: {error.strerror or error}") from None


def _decoded(raw: bytes | str, name: str, number: int) -> str:
    if isinstance(raw, str):
        # A text stream keeps the byte order mark that a binary one drops.
        return raw.removeprefix("\ufeff") if number == 1 else raw
    try:
        # A byte order mark opens some files written on Windows.
        return raw.decode("utf-8-sig" if number == 1 else "utf-8")
    except UnicodeDecodeError as error:
        raise InputError(f"{name}:{number}: invalid UTF-8 at byte {error.start + 1}") from None
