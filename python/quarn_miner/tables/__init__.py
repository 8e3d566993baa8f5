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

import os
from typing import TYPE_CHECKING, Literal, cast

from quarn_miner.readers import FilePath, InputError
from quarn_miner.tables.columns import arrow_table, grouped_columns, table_columns
from quarn_miner.tables.rows import csv_columns, frame_columns, grouped_values
from quarn_miner.tables.rules import (
    BadRow,
    EventTable,
    NeedsRows,
    Reading,
    SequenceIds,
    SkippedRowsWarning,
)

if TYPE_CHECKING:
    import pandas
    import pyarrow

__all__ = [
    "TABLE_SUFFIXES",
    "BadRowRule",
    "EventTable",
    "SequenceIds",
    "SkippedRowsWarning",
    "TableSource",
    "read_table",
]

# A table as `read_table` takes it.
type TableSource = FilePath | pandas.DataFrame | pyarrow.Table

TABLE_SUFFIXES = (".csv", ".csv.gz", ".parquet")

# What a reading does with a bad row: refuse the table, or skip the row and tell.
type BadRowRule = Literal["error", "skip"]
BAD_ROW_RULES = ("error", "skip")


def read_table(
    source: TableSource,
    *,
    sequence: str,
    order: str | None = None,
    event: str,
    order_as_text: bool = False,
    on_bad_rows: BadRowRule = "error",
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
    if on_bad_rows not in BAD_ROW_RULES:
        raise ValueError(f"on_bad_rows must be 'error' or 'skip', not {on_bad_rows!r}")
    is_file = isinstance(source, str | bytes | os.PathLike)
    reading = Reading(
        _source_name(source), sequence, order, event, order_as_text, on_bad_rows == "skip"
    )
    table = None
    try:
        table = arrow_table(source, reading)
        if table is not None:
            return grouped_columns(table, reading, from_text=is_file)
    except NeedsRows:
        pass
    values: tuple[list[list[object]], list[BadRow]]
    if table is not None and not reading.name.endswith((".csv", ".csv.gz")):
        values = table_columns(table, reading.titles), []
    elif is_file:
        values = csv_columns(reading)
    else:
        values = frame_columns(cast("pandas.DataFrame", source), reading.titles)
    return grouped_values(reading, values)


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
