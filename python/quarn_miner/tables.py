"""Event tables as sequences of tokens: rows grouped into sequences by one
column, ordered within each by another, their events taken from a third.

A table is a CSV file (.csv, .csv.gz), a Parquet file (.parquet), a pandas
DataFrame or a pyarrow Table. pyarrow reads all of them, in columns; without
it, CSV files and DataFrames are read row by row with the same answers, and
a Parquet file is refused.

Cells are read as written. The sequence ids and events of a CSV file are
text, so `007` and `7` are two sequences, or two tokens; a column of a
Parquet file, DataFrame or Table keeps its type (whole numbers give int
tokens). Text events that are all whole numbers are coded by number, as
the words of token files are. Text in the order column orders as numbers where it is numbers,
and as instants where it is ISO-8601 times, as `datetime.fromisoformat`
reads them (a date, with a time after `T` or a space, fractions of a
second, `Z` or an offset), or as times of day (`time.fromisoformat`); a
column holds one of these kinds, times with an offset and times without
one being two. With `order_as_text=True` it orders as text, by code point;
a typed column orders by its own type.

Sequences are numbered in the order their ids first appear; within a
sequence, rows keep the order of the table where the order column ties, or
where there is none.

A row is bad where its sequence id, order or event is an empty cell (or a
null), its order is of no kind or of another kind than the column's first,
its event of another kind than the column's first, or (in a CSV file) it
holds more or fewer cells than the header. Rows are numbered from 1, the
first data row, in every source: a file's blank lines are no rows, and a
DataFrame's rows count by place, not by index. A table with bad rows is an
`InputError` naming how many and the first of them, row, column and why;
with `on_bad_rows="skip"` the other rows are read, and a
`SkippedRowsWarning` tells how many were skipped, of how many. A table
refused as a whole (a missing column, a quote never closed) is an
`InputError` naming the table.
"""

import csv
import gzip
import io
import math
import mmap
import os
import re
import warnings
import zlib
from array import array
from collections.abc import Callable, Iterator, Sequence
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager, suppress
from dataclasses import dataclass
from datetime import UTC, datetime, time, timedelta
from typing import TYPE_CHECKING, Any, Literal, cast

from quarn_miner import _engine
from quarn_miner.readers import FilePath, InputError, check_readable
from quarn_miner.timing import counted
from quarn_miner.vocabulary import (
    ONE_KIND,
    CodedRows,
    Token,
    Vocabulary,
    kind_name,
    token_kind_problem,
)

if TYPE_CHECKING:
    import pandas
    import pyarrow

__all__ = [
    "TABLE_SUFFIXES",
    "EventTable",
    "SequenceIds",
    "SkippedRowsWarning",
    "TableSource",
    "read_table",
]

# A table as `read_table` takes it.
type TableSource = FilePath | pandas.DataFrame | pyarrow.Table

TABLE_SUFFIXES = (".csv", ".csv.gz", ".parquet")

# Text that reads as a number, as pyarrow takes one in a CSV file.
NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*")
WHOLE_NUMBER = re.compile(r"\s*[-+]?\d+\s*")
# The whole numbers a column holds exactly, as pyarrow's int64 does.
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
# The bytes after which a quote opens a cell, as a cell starts there.
CELL_STARTS = b",\r\n"
UTF8_BOM = b"\xef\xbb\xbf"
# How many bad rows a message names.
BAD_ROWS_TOLD = 3
# Times order by the microsecond, as `datetime` reads them, finer
# fractions cut off.
MICROSECOND = timedelta(microseconds=1)
EPOCH = datetime(1970, 1, 1)
UTC_EPOCH = EPOCH.replace(tzinfo=UTC)
A_NUMBER = "a number"


class SkippedRowsWarning(UserWarning):
    """Bad rows of a table read with `on_bad_rows="skip"`, left out: the
    message tells how many, of how many rows, and the first of them."""


class SequenceIds:
    """The id of each sequence of a table, made Python objects when first
    asked for: a million rows' ids cost a good part of reading the table,
    and many a caller never asks."""

    __slots__ = ("_ids", "_make")

    def __init__(self, make: Callable[[], tuple[object, ...]]) -> None:
        self._make: Callable[[], tuple[object, ...]] | None = make
        self._ids: tuple[object, ...] = ()

    def get(self) -> tuple[object, ...]:
        """The ids, by sequence, made on the first call."""
        make = self._make
        if make is not None:
            self._ids = make()
            self._make = None
        return self._ids


@dataclass(frozen=True, slots=True)
class EventTable:
    """A table's sequences, coded, and the id of each in the table."""

    rows: CodedRows
    ids: SequenceIds

    @property
    def sequence_ids(self) -> tuple[object, ...]:
        """The id of each sequence in the table, by sequence."""
        return self.ids.get()


@dataclass(frozen=True, slots=True)
class _Reading:
    """What a table is read for: its columns, and how."""

    name: str
    sequence: str
    order: str | None
    event: str
    order_as_text: bool
    skip_bad_rows: bool

    @property
    def titles(self) -> list[str]:
        """The columns read, in this order: sequence, event, order."""
        return [self.sequence, self.event, *([self.order] if self.order is not None else [])]


@dataclass(frozen=True, slots=True)
class _BadRow:
    row: int
    column: str | None
    why: str

    def __str__(self) -> str:
        if self.column is None:
            return f"row {self.row}: {self.why}"
        return f"row {self.row}, column {self.column!r}: {self.why}"


class _NeedsRows(Exception):
    """A column holds what only a reading row by row tells: a bad row, or
    order text that pyarrow does not parse as `datetime` does."""


def read_table(
    source: TableSource,
    *,
    sequence: str,
    order: str | None = None,
    event: str,
    order_as_text: bool = False,
    on_bad_rows: Literal["error", "skip"] = "error",
) -> EventTable:
    """The sequences of the table, as the module's docstring tells."""
    named = {"sequence": sequence, "event": event}
    if order is not None:
        named["order"] = order
    for argument, column in named.items():
        if not isinstance(column, str):
            raise TypeError(f"{argument} must be a column name (str), not {type(column).__name__}")
    if not isinstance(order_as_text, bool):
        raise TypeError(f"order_as_text must be a bool, not {type(order_as_text).__name__}")
    if on_bad_rows not in ("error", "skip"):
        raise ValueError(f"on_bad_rows must be 'error' or 'skip', not {on_bad_rows!r}")
    is_file = isinstance(source, str | bytes | os.PathLike)
    reading = _Reading(
        _source_name(source), sequence, order, event, order_as_text, on_bad_rows == "skip"
    )
    table = None
    try:
        table = _arrow_table(source, reading)
        if table is not None:
            return _grouped_columns(table, reading, from_text=is_file)
    except _NeedsRows:
        pass
    values: tuple[list[list[object]], list[_BadRow]]
    if table is not None and not reading.name.endswith((".csv", ".csv.gz")):
        values = _table_columns(table, reading.titles), []
    elif is_file:
        values = _csv_columns(reading)
    else:
        values = _frame_columns(cast("pandas.DataFrame", source), reading.titles)
    return _grouped_values(reading, values)


def _source_name(source: object) -> str:
    if isinstance(source, str | bytes | os.PathLike):
        path = os.fsdecode(source)
        if not path.endswith(TABLE_SUFFIXES):
            raise InputError(f"{path}: a table is a .csv, .csv.gz or .parquet file")
        return path
    kind = type(source)
    if (kind.__module__.split(".")[0], kind.__name__) in {
        ("pandas", "DataFrame"),
        ("pyarrow", "Table"),
    }:
        return f"the {kind.__name__}"
    raise TypeError(
        "a table is a path of a .csv, .csv.gz or .parquet file, a pandas DataFrame or a "
        f"pyarrow Table, not {kind.__name__}"
    )


def _missing_column(name: str, column: str, header: Sequence[str]) -> InputError:
    return InputError(f"{name}: no column {column!r} in {', '.join(map(repr, header))}")


def _refuse_missing(name: str, titles: Sequence[str], header: Sequence[str]) -> None:
    for title in titles:
        if title not in header:
            raise _missing_column(name, title, header)


# With pyarrow: whole columns at once. A column that holds a bad row, or
# order text that pyarrow does not read as `datetime` does, sends the table
# to be read row by row, which tells every bad row.


def _arrow_table(source: object, reading: _Reading) -> pyarrow.Table | None:
    """The source as a pyarrow Table, of the columns named where it is read
    here; None without pyarrow, or for a DataFrame pyarrow does not take as
    it is (a column of mixed kinds), which the row-by-row reading then
    tells."""
    name = reading.name
    try:
        import pyarrow
    except ModuleNotFoundError:
        if name.endswith(".parquet"):
            raise InputError(
                f"{name}: reading Parquet needs pyarrow: install it, or quarn-miner[table]"
            ) from None
        return None
    if isinstance(source, pyarrow.Table):
        return source
    columns = list(dict.fromkeys(reading.titles))
    if not isinstance(source, str | bytes | os.PathLike):
        frame = cast("pandas.DataFrame", source)
        if all(title in frame.columns for title in columns):
            frame = frame[columns]
        try:
            return pyarrow.Table.from_pandas(frame, preserve_index=False)
        except pyarrow.ArrowInvalid, pyarrow.ArrowTypeError:
            return None
    check_readable(name)
    texts = [reading.sequence, reading.event]
    if reading.order is not None and reading.order_as_text:
        texts.append(reading.order)
    try:
        if name.endswith(".parquet"):
            return _read_parquet(name, columns)
        with _csv_content(name) as content:
            table = _read_csv(content, columns, texts)
    except (OSError, pyarrow.ArrowException) as error:
        raise InputError(f"{name}: {error}") from None
    if table is None:
        raise _NeedsRows
    return table


def _read_parquet(name: str, titles: list[str]) -> pyarrow.Table:
    import pyarrow.parquet

    _refuse_missing(name, titles, pyarrow.parquet.read_schema(name).names)
    # Text comes as the file keeps it, a dictionary of each column's values,
    # without a str built for each row; other columns ignore it.
    return pyarrow.parquet.read_table(name, columns=titles, read_dictionary=titles)


def _read_csv(
    content: bytes | mmap.mmap, titles: list[str], texts: list[str]
) -> pyarrow.Table | None:
    """The columns of a CSV file: those of `texts` as text, the others as
    pyarrow infers them, where only an empty cell is a null and no text a
    truth value; None where pyarrow finds it wanting."""
    import pyarrow

    table = _inferred_csv(content, titles, [])
    if table is None:
        return None
    # Typing a column as text slows the reading of every file: only the
    # columns inferred as something else are read again, as written.
    inferred = [title for title in texts if not _is_text(_decoded(table.column(title)[:0]).type)]
    if not inferred:
        return table
    again = _inferred_csv(content, inferred, inferred)
    if again is None:
        return None
    for title in inferred:
        table = table.set_column(
            table.column_names.index(title),
            pyarrow.field(title, again.column(title).type),
            again.column(title),
        )
    return table


def _inferred_csv(
    content: bytes | mmap.mmap, titles: list[str], texts: list[str]
) -> pyarrow.Table | None:
    """The columns of a CSV file, those of `texts` as text and the others as
    pyarrow infers them; None where pyarrow finds the file wanting."""
    import pyarrow.csv

    # Text columns come dictionary-encoded, block by block in parallel as the
    # file is read: far faster than encoding them in one pass afterwards.
    options = pyarrow.csv.ConvertOptions(
        include_columns=titles,
        column_types=dict.fromkeys(texts, pyarrow.dictionary(pyarrow.int32(), pyarrow.string())),
        null_values=[""],
        true_values=[],
        false_values=[],
        auto_dict_encode=True,
        auto_dict_max_cardinality=2**31 - 1,
    )
    block = pyarrow.csv.ReadOptions().block_size
    while True:
        try:
            return pyarrow.csv.read_csv(
                pyarrow.BufferReader(content),
                read_options=pyarrow.csv.ReadOptions(block_size=block),
                convert_options=options,
            )
        except pyarrow.ArrowInvalid as error:
            # A row longer than a block: read again in blocks that hold it.
            if "straddle" in str(error) and block < len(content):
                block = min(2 * block, len(content), 2**31 - 1)
                continue
        except pyarrow.ArrowKeyError:
            pass
        # The rows tell what pyarrow found wrong, and where; the error, which
        # holds the file's mapping, is let go of first.
        return None


def _grouped_columns(table: pyarrow.Table, reading: _Reading, *, from_text: bool) -> EventTable:
    """The table's sequences, read in columns; `from_text` where its order
    column was read from text, as a CSV file's is."""
    import numpy
    import pyarrow.compute

    name, sequence, event, order = reading.name, reading.sequence, reading.event, reading.order
    _refuse_missing(name, reading.titles, table.column_names)
    id_type = table.column(sequence).type
    if pyarrow.types.is_nested(id_type):
        raise InputError(
            f"{name}: column {sequence!r} holds {id_type}: a sequence id is one value, such as "
            "text or a whole number"
        )
    token_type = _decoded(table.column(event)[:0]).type
    if not (_is_text(token_type) or pyarrow.types.is_integer(token_type)):
        raise InputError(
            f"{name}: column {event!r} holds {token_type}: events are text or whole numbers"
        )
    _need_no_nulls(table.column(sequence))
    _need_no_nulls(table.column(event))
    with ThreadPoolExecutor(2) as pool:
        # pyarrow and numpy let go of the interpreter lock: the events are
        # coded and the order worked out while the ids are encoded.
        coding = pool.submit(_event_codes, table.column(event), name)
        ordering = (
            None
            if order is None
            else pool.submit(
                _rows_by_order,
                table.column(order),
                name,
                order,
                from_text=from_text,
                as_text=reading.order_as_text,
            )
        )
        ids, sequence_of_row = _encoded(table.column(sequence))
        empty_id = _is_text(ids.type) and pyarrow.compute.index(ids, "").as_py() >= 0
        vocabulary, value_of_row, code_of_value = coding.result()
        rows = None if ordering is None else ordering.result()
    if empty_id:
        raise _NeedsRows
    codes, lengths, id_of_sequence = _engine.grouped_events(
        value_of_row,
        code_of_value,
        _as_uint32(sequence_of_row),
        len(ids),
        numpy.empty(0, "int64") if rows is None else rows,
    )
    return EventTable(
        CodedRows(codes, lengths, vocabulary),
        SequenceIds(lambda: tuple(_python_values(ids.take(numpy.asarray(id_of_sequence))))),
    )


def _need_no_nulls(column: pyarrow.ChunkedArray) -> None:
    import pyarrow

    # A dictionary may hold a null of its own, which its rows show.
    if column.null_count or (
        pyarrow.types.is_dictionary(column.type)
        and any(chunk.dictionary.null_count for chunk in column.chunks)
    ):
        raise _NeedsRows


def _event_codes(column: pyarrow.ChunkedArray, name: str) -> tuple[Vocabulary, Any, Any]:
    """The vocabulary of a column of events, without nulls; each row's
    value, as its index among the column's distinct values, and the code of
    each of those values, both as numpy uint32."""
    import numpy
    import pyarrow.compute

    values, value_of_row = _encoded(column)
    # A dictionary may hold values that no row holds: no token.
    held = numpy.bincount(value_of_row, minlength=len(values)) > 0
    tokens = values if held.all() else values.filter(held)
    if _is_text(values.type) and pyarrow.compute.index(tokens, "").as_py() >= 0:
        raise _NeedsRows
    distinct = _python_values(tokens)
    try:
        vocabulary = Vocabulary.of(distinct, f"{name}: ")
    except (TypeError, ValueError) as error:
        raise InputError(str(error)) from None
    code_of_value = numpy.zeros(len(values), numpy.uint32)
    code_of_value[held] = numpy.fromiter(
        map(vocabulary.index.__getitem__, distinct), numpy.uint32, len(distinct)
    )
    return vocabulary, _as_uint32(value_of_row), code_of_value


def _rows_by_order(
    column: pyarrow.ChunkedArray, name: str, title: str, *, from_text: bool, as_text: bool
) -> Any | None:
    """The rows in the order of the column, ties in the table's order, as
    numpy; None where the table lists them so."""
    import pyarrow.compute

    _need_no_nulls(column)
    if _ascends(column):
        return None
    ordering = _decoded(column).combine_chunks()
    if _is_text(ordering.type) and not as_text:
        ordering, from_text = _parsed_order(ordering), True
    elif pyarrow.types.is_floating(ordering.type):
        if from_text:
            _need_exact_numbers(ordering)
        elif pyarrow.compute.any(pyarrow.compute.is_nan(ordering)).as_py():
            # NaN, as pandas marks a missing value, is an empty cell.
            raise _NeedsRows
    try:
        order_key = _order_key(ordering, from_text=from_text)
    except pyarrow.ArrowNotImplementedError:
        raise InputError(
            f"{name}: column {title!r} holds {ordering.type}, which has no order"
        ) from None
    return None if order_key is None else _stable_order(order_key)


def _parsed_order(texts: pyarrow.Array) -> pyarrow.Array:
    """A column of text as the numbers or instants it holds, where pyarrow
    reads each cell as the reading row by row does."""
    import pyarrow.compute

    for kind in (
        pyarrow.int64(),
        pyarrow.float64(),
        pyarrow.timestamp("ns", "UTC"),
        pyarrow.timestamp("ns"),
    ):
        try:
            values = texts.cast(kind)
        except pyarrow.ArrowInvalid:
            continue
        if pyarrow.types.is_floating(kind):
            if not pyarrow.compute.all(
                pyarrow.compute.match_substring_regex(texts, f"^{NUMBER.pattern}$")
            ).as_py():
                raise _NeedsRows
            _need_exact_numbers(values)
        return values
    raise _NeedsRows


def _need_exact_numbers(numbers: pyarrow.Array) -> None:
    """Sends to the rows a column of floats read from text that holds a
    number that is not finite, or one past int64, which may stand for a
    whole number that the float does not hold."""
    import pyarrow.compute

    if numbers.null_count or not pyarrow.compute.all(pyarrow.compute.is_finite(numbers)).as_py():
        raise _NeedsRows
    if len(numbers) and pyarrow.compute.max(pyarrow.compute.abs(numbers)).as_py() >= 2**63:
        raise _NeedsRows


def _ascends(column: pyarrow.ChunkedArray) -> bool:
    """Whether a column of whole numbers or times ascends down the table, as
    a log's mostly does: seen chunk by chunk, without joining them."""
    import pyarrow

    if not (pyarrow.types.is_integer(column.type) or pyarrow.types.is_temporal(column.type)):
        return False
    last = None
    for chunk in column.chunks:
        try:
            numbers = chunk.cast(pyarrow.int64()).to_numpy()
        except pyarrow.ArrowNotImplementedError, pyarrow.ArrowInvalid:
            return False
        if len(numbers) == 0:
            continue
        if (last is not None and numbers[0] < last) or not _ascending(numbers):
            return False
        last = numbers[-1]
    return True


def _decoded(column: pyarrow.ChunkedArray) -> pyarrow.ChunkedArray:
    """The column with a dictionary's values in place of their indices."""
    import pyarrow

    if pyarrow.types.is_dictionary(column.type):
        return column.cast(column.type.value_type)
    return column


def _is_text(kind: pyarrow.DataType) -> bool:
    import pyarrow

    return bool(pyarrow.types.is_string(kind) or pyarrow.types.is_large_string(kind))


def _encoded(column: pyarrow.ChunkedArray) -> tuple[pyarrow.Array, Any]:
    """A column, without nulls, as its distinct values and each row's index
    among them, as numpy; the values in any order, some perhaps unused."""
    import pyarrow

    if pyarrow.types.is_dictionary(column.type):
        # A file read in parallel has a dictionary to each block.
        encoded = pyarrow.table({"": column}).unify_dictionaries().column(0).combine_chunks()
    else:
        encoded = column.combine_chunks().dictionary_encode()
    return encoded.dictionary, encoded.indices.to_numpy()


def _as_uint32(indices: Any) -> Any:
    """Indices (numpy, none negative) as uint32, without a copy where they
    are 32-bit already."""
    import numpy

    if indices.dtype == numpy.int32:
        return indices.view(numpy.uint32)
    return indices.astype(numpy.uint32)


def _python_values(values: pyarrow.Array) -> list[Any]:
    """The values as `to_pylist` gives them; text and whole numbers by
    numpy, many times faster."""
    import pyarrow

    if _is_text(values.type) or pyarrow.types.is_integer(values.type):
        return cast(list[Any], values.to_numpy(zero_copy_only=False).tolist())
    return cast(list[Any], values.to_pylist())


def _order_key(values: pyarrow.Array, *, from_text: bool) -> Any | None:
    """Numbers from 0 that order as the values do, as numpy: whole numbers
    and times as they are, from the least (times read from text to the
    microsecond); anything else by its rank. None where the rows are in
    that order already, as a log mostly is."""
    import numpy
    import pyarrow.compute

    if pyarrow.types.is_integer(values.type) or pyarrow.types.is_temporal(values.type):
        try:
            numbers = values.cast(pyarrow.int64()).to_numpy()
        except pyarrow.ArrowNotImplementedError, pyarrow.ArrowInvalid:
            numbers = _sort_ranks(values)
        else:
            if from_text and getattr(values.type, "unit", None) == "ns":
                numbers = numbers // 1000
            if _ascending(numbers):
                return None
            # Unsigned, the difference wraps into place across the whole range.
            return numbers.astype(numpy.uint64) - numpy.uint64(int(numbers.min()) % 2**64)
    else:
        numbers = _sort_ranks(values)
    return None if _ascending(numbers) else numbers.astype(numpy.uint64)


def _ascending(numbers: Any) -> bool:
    return bool((numbers[1:] >= numbers[:-1]).all())


def _stable_order(key: Any) -> Any:
    """The order of the rows by the key (a numpy array of numbers from 0),
    ties in the rows' own order: a stable sort of 16-bit digits at a time,
    least significant first, which numpy sorts in linear time."""
    import numpy

    rows = None
    for shift in range(0, max(int(key.max(initial=0)).bit_length(), 1), 16):
        values = key if rows is None else key[rows]
        # To 16 bits, the conversion keeps the lowest.
        digits = (values >> shift if shift else values).astype(numpy.uint16)
        moved = numpy.argsort(digits, kind="stable")
        rows = moved if rows is None else rows[moved]
    return rows


def _sort_ranks(values: pyarrow.Array) -> Any:
    """Each value's rank among the distinct values, from 1, as numpy."""
    import pyarrow.compute

    return (
        pyarrow.compute.rank(values, sort_keys="ascending", tiebreaker="dense")
        .to_numpy()
        .astype("int64")
    )


def _table_columns(table: pyarrow.Table, titles: list[str]) -> list[list[object]]:
    """The columns of a Table as Python values, a null as None."""
    return [_decoded(table.column(title)).to_pylist() for title in titles]


# Row by row: without pyarrow, and wherever a column holds a bad row.


def _csv_columns(reading: _Reading) -> tuple[list[list[object]], list[_BadRow]]:
    """The cells of the columns of a CSV file named, in the order of its
    titles, as text, and its rows of more or fewer cells than the header,
    which hold None in each column."""
    name, titles = reading.name, reading.titles
    with _csv_content(name) as content:
        try:
            text = io.StringIO(bytes(content).decode("utf-8-sig"), newline="")
        except UnicodeDecodeError:
            raise InputError(f"{name}: invalid UTF-8") from None
        size = len(content)
    limit = csv.field_size_limit()
    # A cell as long as the file is a cell as pyarrow reads it.
    csv.field_size_limit(max(limit, size))
    try:
        reader = csv.reader(text)
        header = next(reader, [])
        indices = []
        for title in titles:
            if title not in header:
                raise _missing_column(name, title, header)
            indices.append(header.index(title))
        columns: list[list[object]] = [[] for _ in titles]
        ragged = []
        # Blank lines are no rows, as pyarrow skips them.
        for row, cells in enumerate(filter(None, reader), start=1):
            if len(cells) != len(header):
                ragged.append(
                    _BadRow(row, None, f"{len(cells)} cells, where the header names {len(header)}")
                )
                for values in columns:
                    values.append(None)
                continue
            for values, index in zip(columns, indices, strict=True):
                values.append(cells[index])
    finally:
        csv.field_size_limit(limit)
    return columns, ragged


@contextmanager
def _csv_content(name: str) -> Iterator[bytes | mmap.mmap]:
    """The bytes of a CSV file, uncompressed, mapped where they need no
    uncompressing; refused where a quote opens a cell that none closes."""
    content: bytes | mmap.mmap
    try:
        if name.endswith(".gz"):
            with gzip.open(name) as compressed:
                content = compressed.read()
        else:
            with open(name, "rb") as file:
                content = (
                    mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
                    if os.fstat(file.fileno()).st_size
                    else b""
                )
    except OSError as error:
        raise InputError(f"{name}: {error.strerror or error}") from None
    except EOFError, zlib.error:
        raise InputError(f"{name}: the compressed data is cut short or damaged") from None
    try:
        _refuse_unclosed_quote(name, content)
        yield content
    finally:
        if isinstance(content, mmap.mmap):
            # pyarrow's threads may hold the mapping a moment past a failed
            # read: it is then unmapped as the last of them lets go.
            with suppress(BufferError):
                content.close()


def _refuse_unclosed_quote(name: str, content: bytes | mmap.mmap) -> None:
    """Refuses a file where a quote opens a cell that no quote closes: the
    csv module and pyarrow alike would read the rest of the file as that
    cell.

    Each run of quotes acts on whether the text is inside a quoted cell: at
    a cell's start an odd run turns it in or out and an even one keeps it;
    elsewhere an odd run leaves it outside (closing a quoted cell, or text
    in another) and an even one keeps it. So the file ends inside a quoted
    cell where an odd number of odd runs at a cell's start follows the last
    odd run elsewhere, the last of them opening that cell. Walked from the
    end, that is a few runs in a file that is well formed."""
    opening = None
    turns = 0
    end = len(content)
    while (last := content.rfind(b'"', 0, end)) >= 0:
        first = last
        while first > 0 and content[first - 1] == ord('"'):
            first -= 1
        end = first
        if (last - first) % 2:
            continue
        if (
            first == 0
            or content[first - 1] in CELL_STARTS
            or (first == len(UTF8_BOM) and content[:first] == UTF8_BOM)
        ):
            turns += 1
            opening = first if opening is None else opening
        else:
            break
    if turns % 2 == 0 or opening is None:
        return
    before = bytes(content[:opening]).decode("utf-8-sig", errors="replace")
    # The rows before the quote and the one it stands in, the header first.
    rows = sum(1 for cells in csv.reader(io.StringIO(before + "x", newline="")) if cells) - 1
    where = f"row {rows}" if rows else "the header"
    raise InputError(
        f"{name}: {where}: a quote opens a cell that no quote closes, which would take in the "
        "rest of the file"
    )


def _frame_columns(
    frame: pandas.DataFrame, titles: list[str]
) -> tuple[list[list[object]], list[_BadRow]]:
    for title in titles:
        if title not in frame.columns:
            header = [str(title) for title in frame.columns]
            raise _missing_column("the DataFrame", title, header)
    return [frame[title].tolist() for title in titles], []


def _is_null(value: object) -> bool:
    # pandas marks a missing value with None, NaN or its own NA; a CSV file
    # with an empty cell.
    return (
        value is None
        or value == ""
        or (isinstance(value, float) and math.isnan(value))
        or (type(value).__name__ in {"NAType", "NaTType"})
    )


def _grouped_values(
    reading: _Reading, read: tuple[list[list[object]], list[_BadRow]]
) -> EventTable:
    """The table's sequences, read row by row from its columns (sequence,
    event, order), with the bad rows found as they were read."""
    (ids, events, *orders), found = read
    bad = {bad_row.row - 1: bad_row for bad_row in found}
    for row, identifier in enumerate(ids):
        if row not in bad:
            problem = _id_problem(identifier)
            if problem is not None:
                bad[row] = _BadRow(row + 1, reading.sequence, problem)
    keys = None
    if reading.order is not None:
        keys = _order_keys(orders[0], reading.order, reading.order_as_text, bad)
    _check_events(events, reading.event, bad)
    if bad:
        _tell_bad_rows(reading, [bad[row] for row in sorted(bad)], len(ids))
    kept = [row for row in range(len(ids)) if row not in bad]
    tokens = cast(list[Token], [events[row] for row in kept])
    try:
        vocabulary = Vocabulary.of(tokens, f"{reading.name}: ")
    except (TypeError, ValueError) as error:
        raise InputError(str(error)) from None
    number_of: dict[tuple[type, object], int] = {}
    sequence_of_row = {}
    for row in kept:
        identifier = ids[row]
        # By kind too: True, 1 and 1.0 are three ids, as they print.
        sequence_of_row[row] = number_of.setdefault((type(identifier), identifier), len(number_of))
    if keys is None:
        rows_in_order = sorted(kept, key=sequence_of_row.__getitem__)
    else:
        order_keys = keys
        try:
            rows_in_order = sorted(kept, key=lambda row: (sequence_of_row[row], order_keys[row]))
        except TypeError:
            raise InputError(
                f"{reading.name}: column {reading.order!r} holds values that have no order"
            ) from None
    index = vocabulary.index
    codes = array("I", [index[cast(Token, events[row])] for row in rows_in_order])
    lengths = array("q", [0] * len(number_of))
    for number in sequence_of_row.values():
        lengths[number] += 1
    sequence_ids = tuple(identifier for _, identifier in number_of)
    return EventTable(CodedRows(codes, lengths, vocabulary), SequenceIds(lambda: sequence_ids))


def _id_problem(identifier: object) -> str | None:
    if _is_null(identifier):
        return "an empty cell where a sequence id belongs"
    try:
        hash(identifier)
    except TypeError:
        return (
            f"a sequence id is one value, such as text or a whole number, not "
            f"{type(identifier).__name__}"
        )
    return None


def _check_events(events: list[object], title: str, bad: dict[int, _BadRow]) -> None:
    """Finds the events that are no token, or of another kind than the
    first, str or int."""
    first: tuple[int, object] | None = None
    for row, token in enumerate(events):
        if row in bad:
            continue
        if _is_null(token):
            problem: str | None = "an empty cell where an event belongs"
        else:
            problem = token_kind_problem(token)
        if (
            problem is None
            and first is not None
            and isinstance(token, str) != isinstance(first[1], str)
        ):
            problem = (
                f"token {token!r} is {kind_name(token)}, and the first token, {first[1]!r} at "
                f"row {first[0]}, {kind_name(first[1])}: {ONE_KIND}"
            )
        if problem is not None:
            bad[row] = _BadRow(row + 1, title, problem)
        elif first is None:
            first = (row + 1, token)


def _order_keys(
    orders: list[object], title: str, as_text: bool, bad: dict[int, _BadRow]
) -> list[object]:
    """A key for each row that orders it among the others, as the column's
    kind orders: the kind of its first value that has one. Rows of no kind
    or another are bad."""
    keys: list[object] = [None] * len(orders)
    first: tuple[int, object, str] | None = None
    past_int64: list[int] = []
    floats = False
    for row, value in enumerate(orders):
        if row in bad:
            continue
        if _is_null(value):
            bad[row] = _BadRow(row + 1, title, "an empty cell where the order needs a value")
            continue
        kind, key = _order_kind(value, as_text)
        if kind is None:
            bad[row] = _BadRow(
                row + 1, title, f"{value!r} is neither a number nor an ISO-8601 time"
            )
            continue
        if first is None:
            first = (row + 1, value, kind)
        elif kind != first[2]:
            bad[row] = _BadRow(
                row + 1,
                title,
                f"{value!r} is {kind}, where the column's first value, {first[1]!r} at row "
                f"{first[0]}, is {first[2]}: the order column holds one kind",
            )
            continue
        keys[row] = key
        if isinstance(key, float):
            floats = True
        elif isinstance(value, str) and kind == A_NUMBER:
            past_int64.append(row)
    # Numbers as pyarrow reads a column of them: floats where one is no
    # whole number, else whole numbers of int64.
    if floats:
        for row in past_int64:
            keys[row] = float(cast(str, orders[row]))
    else:
        for row in past_int64:
            number = cast(int | None, keys[row])
            if number is None or not INT64_MIN <= number <= INT64_MAX:
                bad[row] = _BadRow(
                    row + 1,
                    title,
                    f"{cast(str, orders[row]).strip()} is past the whole numbers a column holds "
                    "exactly, -2**63 to 2**63 - 1",
                )
    return keys


def _order_kind(value: object, as_text: bool) -> tuple[str | None, object]:
    """The kind of an order value and its key among values of that kind;
    text is parsed unless `as_text`, and a kind of None is text of no
    kind."""
    if isinstance(value, str):
        if as_text:
            return "text", value
        if NUMBER.fullmatch(value):
            if not WHOLE_NUMBER.fullmatch(value):
                return A_NUMBER, float(value)
            try:
                return A_NUMBER, int(value)
            except ValueError:
                # More digits than int() takes: past int64 in any case.
                return A_NUMBER, None
        try:
            return _instant_kind(datetime.fromisoformat(value))
        except ValueError:
            pass
        try:
            return _time_of_day_kind(time.fromisoformat(value))
        except ValueError:
            return None, None
    if isinstance(value, int | float) and not isinstance(value, bool):
        return A_NUMBER, value
    if isinstance(value, datetime):
        return _instant_kind(value)
    if isinstance(value, time):
        return _time_of_day_kind(value)
    return f"{type(value).__name__}", value


def _instant_kind(instant: datetime) -> tuple[str, int]:
    if instant.utcoffset() is None:
        return "a time without an offset", (instant - EPOCH) // MICROSECOND
    return "a time with an offset", (instant - UTC_EPOCH) // MICROSECOND


def _time_of_day_kind(moment: time) -> tuple[str, int]:
    since_midnight = (
        timedelta(hours=moment.hour, minutes=moment.minute, seconds=moment.second) // MICROSECOND
        + moment.microsecond
    )
    offset = moment.utcoffset()
    if offset is None:
        return "a time of day", since_midnight
    return "a time of day with an offset", since_midnight - offset // MICROSECOND


def _tell_bad_rows(reading: _Reading, bad: list[_BadRow], rows: int) -> None:
    """Raises the InputError of the bad rows, or, skipping them, warns."""
    told = "; ".join(map(str, bad[:BAD_ROWS_TOLD]))
    if len(bad) > BAD_ROWS_TOLD:
        told += f"; and {len(bad) - BAD_ROWS_TOLD} more"
    if reading.skip_bad_rows:
        warnings.warn(
            f"{reading.name}: skipped {counted(len(bad), 'bad row')} of {rows}: {told}",
            SkippedRowsWarning,
            skip_file_prefixes=(os.path.dirname(__file__),),
        )
    elif len(bad) == 1:
        raise InputError(f"{reading.name}: {told}")
    else:
        raise InputError(f"{reading.name}: {len(bad)} bad rows: {told}")
