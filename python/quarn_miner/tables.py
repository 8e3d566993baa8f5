"""Event tables as sequences of tokens: rows grouped into sequences by one
column, ordered within each by another, their events taken from a third.

A table is a CSV file (.csv, .csv.gz), a Parquet file (.parquet), a pandas
DataFrame or a pyarrow Table. pyarrow reads all of them, in columns; without
it, CSV files and DataFrames are read row by row with the same answers, and
a Parquet file is refused.

Sequences are numbered in the order their ids first appear; within a
sequence, rows keep the order of the table where the order column ties, or
where there is none. An event column of text gives str tokens, one of whole
numbers int tokens (a CSV column whose every cell is a whole number is one).
A refused table is an `InputError` naming the table, the row (data rows from
1 in a file, from 0 in a DataFrame or Table) and the column.
"""

import csv
import gzip
import io
import math
import mmap
import os
import re
import zlib
from array import array
from collections.abc import Callable, Iterator, Sequence
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, cast

from quarn_miner import _engine
from quarn_miner.readers import FilePath, InputError, check_readable
from quarn_miner.vocabulary import (
    EMPTY_TOKEN,
    ONE_KIND,
    CodedRows,
    Token,
    kind_name,
    sorted_vocabulary,
    token_kind_problem,
)

if TYPE_CHECKING:
    import pandas
    import pyarrow

__all__ = ["TABLE_SUFFIXES", "EventTable", "SequenceIds", "TableSource", "read_table"]

# A table as `read_table` takes it.
type TableSource = FilePath | pandas.DataFrame | pyarrow.Table

TABLE_SUFFIXES = (".csv", ".csv.gz", ".parquet")

# A cell of a CSV file that reads as a number, as pyarrow takes one.
NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*")
WHOLE_NUMBER = re.compile(r"\s*[-+]?\d+\s*")
# The whole numbers a column holds exactly, as pyarrow's int64 does.
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
# The bytes after which a quote opens a cell, as a cell starts there.
CELL_STARTS = b",\r\n"
UTF8_BOM = b"\xef\xbb\xbf"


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


def read_table(
    source: TableSource, *, sequence: str, order: str | None = None, event: str
) -> EventTable:
    """The sequences of the table, as the module's docstring tells."""
    columns = {"sequence": sequence, "event": event}
    if order is not None:
        columns["order"] = order
    for argument, column in columns.items():
        if not isinstance(column, str):
            raise TypeError(f"{argument} must be a column name (str), not {type(column).__name__}")
    name = _source_name(source)
    titles = [sequence, event, *([order] if order is not None else [])]
    table = _arrow_table(source, name, titles)
    if table is not None:
        return _grouped_columns(
            table, name, sequence, order, event, counted_from=_first_row(source)
        )
    values = (
        _csv_columns(name, None, titles)
        if isinstance(source, str | bytes | os.PathLike)
        else _frame_columns(source, titles)
    )
    return _grouped_values(name, values, sequence, order, event, _first_row(source))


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


def _first_row(source: object) -> int:
    """The number of a table's first data row: 1 in a file, 0 in a frame."""
    return 1 if isinstance(source, str | bytes | os.PathLike) else 0


def _row_problem(name: str, row: int, column: str, problem: str) -> InputError:
    return InputError(f"{name}: row {row}, column {column!r}: {problem}")


def _missing_column(name: str, column: str, header: Sequence[str]) -> InputError:
    return InputError(f"{name}: no column {column!r} in {', '.join(map(repr, header))}")


def _refuse_missing(name: str, titles: Sequence[str], header: Sequence[str]) -> None:
    for title in titles:
        if title not in header:
            raise _missing_column(name, title, header)


# With pyarrow: whole columns at once.


def _arrow_table(source: object, name: str, titles: list[str]) -> pyarrow.Table | None:
    """The source as a pyarrow Table, of the columns named where it is read
    here; None without pyarrow, or for a DataFrame pyarrow does not take as
    it is (a column of mixed kinds), which the row-by-row reading then
    tells."""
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
    columns = list(dict.fromkeys(titles))
    if not isinstance(source, str | bytes | os.PathLike):
        frame = cast("pandas.DataFrame", source)
        if all(title in frame.columns for title in columns):
            frame = frame[columns]
        try:
            return pyarrow.Table.from_pandas(frame, preserve_index=False)
        except pyarrow.ArrowInvalid, pyarrow.ArrowTypeError:
            return None
    check_readable(name)
    try:
        if name.endswith(".parquet"):
            return _read_parquet(name, columns)
        with _csv_content(name) as content:
            return _read_csv(name, content, columns)
    except (OSError, pyarrow.ArrowException) as error:
        raise InputError(f"{name}: {error}") from None


def _read_parquet(name: str, titles: list[str]) -> pyarrow.Table:
    import pyarrow.parquet

    _refuse_missing(name, titles, pyarrow.parquet.read_schema(name).names)
    # Text comes as the file keeps it, a dictionary of each column's values,
    # without a str built for each row; other columns ignore it.
    return pyarrow.parquet.read_table(name, columns=titles, read_dictionary=titles)


def _read_csv(name: str, content: bytes | mmap.mmap, titles: list[str]) -> pyarrow.Table:
    import pyarrow.csv

    # Text columns come dictionary-encoded, block by block in parallel as the
    # file is read: far faster than encoding them in one pass afterwards.
    options = pyarrow.csv.ConvertOptions(
        include_columns=titles, auto_dict_encode=True, auto_dict_max_cardinality=2**31 - 1
    )
    block = pyarrow.csv.ReadOptions().block_size
    while True:
        try:
            table = pyarrow.csv.read_csv(
                pyarrow.BufferReader(content),
                read_options=pyarrow.csv.ReadOptions(block_size=block),
                convert_options=options,
            )
            break
        except pyarrow.ArrowInvalid as error:
            # A row longer than a block: read again in blocks that hold it.
            if "straddle" in str(error) and block < len(content):
                block = min(2 * block, len(content), 2**31 - 1)
                continue
            # The rows tell what pyarrow found wrong, and where.
            _csv_columns(name, content, titles)
            raise
        except pyarrow.ArrowKeyError:
            _csv_columns(name, content, titles)
            raise
    for title in titles:
        if pyarrow.types.is_floating(table.column(title).type):
            _refuse_inexact_whole_numbers(name, content, title)
    return table


def _refuse_inexact_whole_numbers(name: str, content: bytes | mmap.mmap, title: str) -> None:
    """Refuses a column of whole numbers that pyarrow takes for floats, as
    some lie past int64, where floats would tie numbers that differ."""
    import pyarrow.csv

    cells = pyarrow.csv.read_csv(
        pyarrow.BufferReader(content),
        convert_options=pyarrow.csv.ConvertOptions(
            include_columns=[title], column_types={title: pyarrow.string()}
        ),
    ).column(title)
    _typed_cells(name, title, cells.to_pylist())


def _grouped_columns(
    table: pyarrow.Table,
    name: str,
    sequence: str,
    order: str | None,
    event: str,
    counted_from: int,
) -> EventTable:
    import numpy
    import pyarrow.compute

    _refuse_missing(
        name, [sequence, event, *([order] if order is not None else [])], table.column_names
    )

    id_type = table.column(sequence).type
    if pyarrow.types.is_nested(id_type):
        raise InputError(
            f"{name}: column {sequence!r} holds {id_type}: a sequence id is one value, such as "
            "text or a whole number"
        )
    _refuse_nulls(table.column(sequence), name, sequence, counted_from, "a sequence id belongs")
    _refuse_nulls(table.column(event), name, event, counted_from, "an event belongs")
    token_type = _decoded(table.column(event)[:0]).type
    if not (_is_text(token_type) or pyarrow.types.is_integer(token_type)):
        raise InputError(
            f"{name}: column {event!r} holds {token_type}: events are text or whole numbers"
        )
    with ThreadPoolExecutor(2) as pool:
        # pyarrow and numpy let go of the interpreter lock: the events are
        # coded and the order worked out while the ids are encoded.
        coding = pool.submit(_event_codes, table.column(event), name, event, counted_from)
        ordering = (
            None
            if order is None
            else pool.submit(_rows_by_order, table.column(order), name, order, counted_from)
        )
        ids, sequence_of_row = _encoded(table.column(sequence))
        vocabulary, value_of_row, code_of_value = coding.result()
        rows = None if ordering is None else ordering.result()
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


def _refuse_nulls(
    column: pyarrow.ChunkedArray, name: str, title: str, counted_from: int, belongs: str
) -> None:
    import pyarrow.compute

    # A dictionary may hold a null of its own, which its rows show.
    if column.null_count == 0 and not (
        pyarrow.types.is_dictionary(column.type)
        and any(chunk.dictionary.null_count for chunk in column.chunks)
    ):
        return
    row = pyarrow.compute.index(_decoded(column).is_null(), True).as_py()
    if row >= 0:
        raise _row_problem(name, row + counted_from, title, f"an empty cell where {belongs}")


def _event_codes(
    column: pyarrow.ChunkedArray, name: str, title: str, counted_from: int
) -> tuple[tuple[Token, ...], Any, Any]:
    """The vocabulary of a column of events, without nulls; each row's
    value, as its index among the column's distinct values, and the code of
    each of those values, both as numpy uint32."""
    import numpy
    import pyarrow.compute

    values, value_of_row = _encoded(column)
    # A dictionary may hold values that no row holds: no token.
    held = numpy.bincount(value_of_row, minlength=len(values)) > 0
    tokens = values if held.all() else values.filter(held)
    if _is_text(values.type):
        empty = pyarrow.compute.index(values, "").as_py()
        if empty >= 0 and held[empty]:
            row = int(numpy.argmax(value_of_row == empty))
            raise _row_problem(name, row + counted_from, title, EMPTY_TOKEN)
    try:
        vocabulary = sorted_vocabulary(_python_values(tokens), f"{name}: ")
    except (TypeError, ValueError) as error:
        raise InputError(str(error)) from None
    # Ranks among the distinct tokens are the codes, counted from 1, as
    # pyarrow sorts text by code point too.
    code_of_value = numpy.zeros(len(values), numpy.uint32)
    code_of_value[held] = _sort_ranks(tokens) - 1
    return vocabulary, _as_uint32(value_of_row), code_of_value


def _rows_by_order(
    column: pyarrow.ChunkedArray, name: str, title: str, counted_from: int
) -> Any | None:
    """The rows in the order of the column, ties in the table's order, as
    numpy; None where the table lists them so."""
    import pyarrow

    _refuse_nulls(column, name, title, counted_from, "the order needs a value")
    if _ascends(column):
        return None
    ordering = _decoded(column).combine_chunks()
    _refuse_numbers_among_text(ordering, name, title, counted_from)
    try:
        order_key = _order_key(ordering)
    except pyarrow.ArrowNotImplementedError:
        raise InputError(
            f"{name}: column {title!r} holds {ordering.type}, which has no order"
        ) from None
    return None if order_key is None else _stable_order(order_key)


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


def _order_key(values: pyarrow.Array) -> Any | None:
    """Numbers from 0 that order as the values do, as numpy: whole numbers
    and times as they are, from the least; anything else by its rank. None
    where the rows are in that order already, as a log mostly is."""
    import numpy
    import pyarrow.compute

    if pyarrow.types.is_integer(values.type) or pyarrow.types.is_temporal(values.type):
        try:
            numbers = values.cast(pyarrow.int64()).to_numpy()
        except pyarrow.ArrowNotImplementedError, pyarrow.ArrowInvalid:
            numbers = _sort_ranks(values)
        else:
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


def _refuse_numbers_among_text(values: pyarrow.Array, name: str, title: str, first: int) -> None:
    """Refuses a text column whose cells read as numbers in some rows and
    not in others: their order as text would be no order of the numbers."""
    import pyarrow.compute

    if not (pyarrow.types.is_string(values.type) or pyarrow.types.is_large_string(values.type)):
        return
    numeric = pyarrow.compute.match_substring_regex(values, f"^{NUMBER.pattern}$")
    if not len(numeric) or pyarrow.compute.all(numeric).as_py():
        return
    if not pyarrow.compute.any(numeric).as_py():
        return
    row = pyarrow.compute.index(numeric, not numeric[0].as_py()).as_py()
    raise _mixed_order(name, row + first, title, values[row].as_py(), values[0].as_py())


def _mixed_order(name: str, row: int, title: str, value: object, first: object) -> InputError:
    return _row_problem(
        name,
        row,
        title,
        f"{value!r} has no order with {first!r}, the column's first value: the order column "
        "holds numbers, text or times, one kind",
    )


# Without pyarrow: row by row.


def _csv_columns(
    name: str, content: bytes | mmap.mmap | None, titles: list[str]
) -> list[list[object]]:
    """The cells of the columns of a CSV file named, in the order of
    `titles`, typed as pyarrow types them; `content` is the file's, or None
    to read it here."""
    if content is None:
        with _csv_content(name) as read:
            return _csv_columns(name, read, titles)
    try:
        text = io.StringIO(bytes(content).decode("utf-8-sig"), newline="")
    except UnicodeDecodeError:
        raise InputError(f"{name}: invalid UTF-8") from None
    limit = csv.field_size_limit()
    # A cell as long as the file is a cell as pyarrow reads it.
    csv.field_size_limit(max(limit, len(content)))
    try:
        reader = csv.reader(text)
        header = next(reader, [])
        indices = []
        for title in titles:
            if title not in header:
                raise _missing_column(name, title, header)
            indices.append(header.index(title))
        columns: list[list[str]] = [[] for _ in titles]
        # Blank lines are no rows, as pyarrow skips them.
        for row, cells in enumerate(filter(None, reader), start=1):
            if len(cells) != len(header):
                raise InputError(
                    f"{name}: row {row}: {len(cells)} cells, where the header names {len(header)}"
                )
            for values, index in zip(columns, indices, strict=True):
                values.append(cells[index])
    finally:
        csv.field_size_limit(limit)
    return [
        _typed_cells(name, title, values) for title, values in zip(titles, columns, strict=True)
    ]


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


def _typed_cells(name: str, title: str, cells: list[str]) -> list[object]:
    """A CSV column as pyarrow types it: whole numbers when every cell is
    one, numbers when every cell is one, else text. Whole numbers past
    int64, which pyarrow would take for floats that tie where the numbers
    differ, are refused."""
    if cells and all(WHOLE_NUMBER.fullmatch(cell) for cell in cells):
        numbers = [int(cell) for cell in cells]
        for row, number in enumerate(numbers, start=1):
            if not INT64_MIN <= number <= INT64_MAX:
                raise _row_problem(
                    name,
                    row,
                    title,
                    f"{number} is past the whole numbers a column holds exactly, -2**63 to "
                    "2**63 - 1",
                )
        return list(numbers)
    if cells and all(NUMBER.fullmatch(cell) for cell in cells):
        return [float(cell) for cell in cells]
    return list(cells)


def _frame_columns(frame: pandas.DataFrame, titles: list[str]) -> list[list[object]]:
    for title in titles:
        if title not in frame.columns:
            header = [str(title) for title in frame.columns]
            raise _missing_column("the DataFrame", title, header)
    return [
        [None if _is_null(value) else value for value in frame[title].tolist()] for title in titles
    ]


def _is_null(value: object) -> bool:
    # pandas marks a missing value with None, NaN or its own NA.
    return (
        value is None
        or (isinstance(value, float) and math.isnan(value))
        or (type(value).__name__ in {"NAType", "NaTType"})
    )


def _grouped_values(
    name: str,
    values: list[list[Any]],
    sequence: str,
    order: str | None,
    event: str,
    first: int,
) -> EventTable:
    ids, events = values[0], values[1]
    orders = values[2] if order is not None else None
    filled: list[tuple[str, list[Any], str]] = [
        (sequence, ids, "a sequence id belongs"),
        (event, events, "an event belongs"),
    ]
    if order is not None and orders is not None:
        filled.append((order, orders, "the order needs a value"))
    for title, column, what in filled:
        for row, value in enumerate(column):
            if value is None:
                raise _row_problem(name, row + first, title, f"an empty cell where {what}")
    for row, token in enumerate(events):
        problem = token_kind_problem(token)
        if problem is None and isinstance(token, str) != isinstance(events[0], str):
            problem = (
                f"token {token!r} is {kind_name(token)}, and the first token, {events[0]!r} at "
                f"row {first}, {kind_name(events[0])}: {ONE_KIND}"
            )
        if problem is not None:
            raise _row_problem(name, row + first, event, problem)
    try:
        vocabulary = sorted_vocabulary(events, f"{name}: ")
    except (TypeError, ValueError) as error:
        raise InputError(str(error)) from None
    number_of: dict[object, int] = {}
    for identifier in ids:
        number_of.setdefault(identifier, len(number_of))
    sequence_of_row = [number_of[identifier] for identifier in ids]
    if order is None or orders is None:
        rows_in_order = sorted(range(len(ids)), key=sequence_of_row.__getitem__)
    else:
        _refuse_unordered(orders, name, order, first)
        rows_in_order = sorted(range(len(ids)), key=lambda row: (sequence_of_row[row], orders[row]))
    code_of: dict[Token, int] = {token: code for code, token in enumerate(vocabulary)}
    codes = array("I", [code_of[events[row]] for row in rows_in_order])
    lengths = array("q", [0] * len(number_of))
    for number in sequence_of_row:
        lengths[number] += 1
    sequence_ids = tuple(number_of)
    return EventTable(CodedRows(codes, lengths, vocabulary), SequenceIds(lambda: sequence_ids))


def _refuse_unordered(orders: list[Any], name: str, title: str, first: int) -> None:
    """Refuses an order column whose values have no order together: the
    first row whose value does not compare with the first row's, or, in a
    column of text, does not read as a number where the first row does."""
    if not orders:
        return
    numeric = [isinstance(value, str) and NUMBER.fullmatch(value) is not None for value in orders]
    for row, value in enumerate(orders):
        try:
            value < orders[0]  # noqa: B015
        except TypeError:
            raise _mixed_order(name, row + first, title, value, orders[0]) from None
        if numeric[row] != numeric[0]:
            raise _mixed_order(name, row + first, title, value, orders[0])
