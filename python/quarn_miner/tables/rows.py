"""The reading of an event table row by row: without pyarrow, and wherever
a column holds a bad row."""

import csv
import io
import math
import os
import re
import warnings
from array import array
from datetime import UTC, datetime, time, timedelta
from typing import TYPE_CHECKING, cast

from quarn_miner.readers import InputError
from quarn_miner.tables.rules import (
    NUMBER,
    BadRow,
    EventTable,
    Reading,
    SequenceIds,
    SkippedRowsWarning,
    csv_content,
    missing_column,
)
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

# Text that reads as a whole number.
WHOLE_NUMBER = re.compile(r"\s*[-+]?\d+\s*")
# The whole numbers a column holds exactly, as pyarrow's int64 does.
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
# How many bad rows a message names.
BAD_ROWS_TOLD = 3
# Times order by the microsecond, as `datetime` reads them, finer
# fractions cut off.
MICROSECOND = timedelta(microseconds=1)
EPOCH = datetime(1970, 1, 1)
UTC_EPOCH = EPOCH.replace(tzinfo=UTC)
A_NUMBER = "a number"


def csv_columns(reading: Reading) -> tuple[list[list[object]], list[BadRow]]:
    """The cells of the columns of a CSV file named, in the order of its
    titles, as text, and its rows of more or fewer cells than the header,
    which hold None in each column."""
    name, titles = reading.name, reading.titles
    with csv_content(name) as content:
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
                raise missing_column(name, title, header)
            indices.append(header.index(title))
        columns: list[list[object]] = [[] for _ in titles]
        ragged = []
        # Blank lines are no rows, as pyarrow skips them.
        for row, cells in enumerate(filter(None, reader), start=1):
            if len(cells) != len(header):
                ragged.append(
                    BadRow(row, None, f"{len(cells)} cells, where the header names {len(header)}")
                )
                for values in columns:
                    values.append(None)
                continue
            for values, index in zip(columns, indices, strict=True):
                values.append(cells[index])
    finally:
        csv.field_size_limit(limit)
    return columns, ragged


def frame_columns(
    frame: pandas.DataFrame, titles: list[str]
) -> tuple[list[list[object]], list[BadRow]]:
    for title in titles:
        if title not in frame.columns:
            header = [str(title) for title in frame.columns]
            raise missing_column("the DataFrame", title, header)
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


def grouped_values(reading: Reading, read: tuple[list[list[object]], list[BadRow]]) -> EventTable:
    """The table's sequences, read row by row from its columns (sequence,
    event, order), with the bad rows found as they were read."""
    (ids, events, *orders), found = read
    bad = {bad_row.row - 1: bad_row for bad_row in found}
    for row, identifier in enumerate(ids):
        if row not in bad:
            problem = _id_problem(identifier)
            if problem is not None:
                bad[row] = BadRow(row + 1, reading.sequence, problem)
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


def _check_events(events: list[object], title: str, bad: dict[int, BadRow]) -> None:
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
            bad[row] = BadRow(row + 1, title, problem)
        elif first is None:
            first = (row + 1, token)


def _order_keys(
    orders: list[object], title: str, as_text: bool, bad: dict[int, BadRow]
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
            bad[row] = BadRow(row + 1, title, "an empty cell where the order needs a value")
            continue
        kind, key = _order_kind(value, as_text)
        if kind is None:
            bad[row] = BadRow(row + 1, title, f"{value!r} is neither a number nor an ISO-8601 time")
            continue
        if first is None:
            first = (row + 1, value, kind)
        elif kind != first[2]:
            bad[row] = BadRow(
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
                bad[row] = BadRow(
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


def _tell_bad_rows(reading: Reading, bad: list[BadRow], rows: int) -> None:
    """Raises the InputError of the bad rows, or, skipping them, warns."""
    told = "; ".join(map(str, bad[:BAD_ROWS_TOLD]))
    if len(bad) > BAD_ROWS_TOLD:
        told += f"; and {len(bad) - BAD_ROWS_TOLD} more"
    if reading.skip_bad_rows:
        warnings.warn(
            f"{reading.name}: skipped {counted(len(bad), 'bad row')} of {rows}: {told}",
            SkippedRowsWarning,
            skip_file_prefixes=(os.path.dirname(os.path.dirname(__file__)),),
        )
    elif len(bad) == 1:
        raise InputError(f"{reading.name}: {told}")
    else:
        raise InputError(f"{reading.name}: {len(bad)} bad rows: {told}")
