"""The reading of an event table with pyarrow: whole columns at once. A
column that holds a bad row, or order text that pyarrow does not read as
`datetime` does, sends the table to be read row by row, which tells every
bad row."""

import mmap
import os
from concurrent.futures import ThreadPoolExecutor
from typing import TYPE_CHECKING, Any, cast

from quarn_miner import _engine
from quarn_miner.readers import InputError, check_readable
from quarn_miner.tables.rules import (
    NUMBER,
    EventTable,
    NeedsRows,
    Reading,
    SequenceIds,
    csv_content,
    refuse_missing,
)
from quarn_miner.vocabulary import (
    CodedRows,
    Vocabulary,
)

if TYPE_CHECKING:
    import pandas
    import pyarrow


def arrow_table(source: object, reading: Reading) -> pyarrow.Table | None:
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
        with csv_content(name) as content:
            table = _read_csv(content, columns, texts)
    except (OSError, pyarrow.ArrowException) as error:
        raise InputError(f"{name}: {error}") from None
    if table is None:
        raise NeedsRows
    return table


def _read_parquet(name: str, titles: list[str]) -> pyarrow.Table:
    import pyarrow.parquet

    refuse_missing(name, titles, pyarrow.parquet.read_schema(name).names)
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


def grouped_columns(table: pyarrow.Table, reading: Reading, *, from_text: bool) -> EventTable:
    """The table's sequences, read in columns; `from_text` where its order
    column was read from text, as a CSV file's is."""
    import numpy
    import pyarrow.compute

    name, sequence, event, order = reading.name, reading.sequence, reading.event, reading.order
    refuse_missing(name, reading.titles, table.column_names)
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
        raise NeedsRows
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
        raise NeedsRows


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
        raise NeedsRows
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
            raise NeedsRows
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
                raise NeedsRows
            _need_exact_numbers(values)
        return values
    raise NeedsRows


def _need_exact_numbers(numbers: pyarrow.Array) -> None:
    """Sends to the rows a column of floats read from text that holds a
    number that is not finite, or one past int64, which may stand for a
    whole number that the float does not hold."""
    import pyarrow.compute

    if numbers.null_count or not pyarrow.compute.all(pyarrow.compute.is_finite(numbers)).as_py():
        raise NeedsRows
    if len(numbers) and pyarrow.compute.max(pyarrow.compute.abs(numbers)).as_py() >= 2**63:
        raise NeedsRows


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


def table_columns(table: pyarrow.Table, titles: list[str]) -> list[list[object]]:
    """The columns of a Table as Python values, a null as None."""
    return [_decoded(table.column(title)).to_pylist() for title in titles]
