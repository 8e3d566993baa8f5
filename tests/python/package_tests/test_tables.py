import csv
import gzip
import io
import random
import sys
from collections.abc import Callable
from pathlib import Path
from typing import Any

import pandas
import pytest

from quarn_miner import InputError
from quarn_miner.tables import EventTable, SkippedRowsWarning, read_table

try:
    import pyarrow
    import pyarrow.parquet
except ImportError:
    pytest.skip("needs pyarrow (Debian's python3-pyarrow)", allow_module_level=True)

# A log of two sessions, rows out of order; at time 2 session s2 has two
# events, which keep the order of the file.
EVENTS: list[tuple[object, ...]] = [
    ("s2", 3, "logout"),
    ("s1", 2, "view"),
    ("s2", 1, "login"),
    ("s1", 1, "login"),
    ("s2", 2, "view"),
    ("s2", 2, "buy"),
    ("s3", 10, "login"),
    ("s3", 9, "view"),
]
COLUMNS = ["session", "time", "event"]


def sequences(table: EventTable) -> list[list[Any]]:
    """The table's sequences as lists of tokens."""
    codes = table.rows.vocabulary.decoded(memoryview(table.rows.codes).tolist())
    rows, start = [], 0
    for length in memoryview(table.rows.lengths).tolist():
        rows.append(list(codes[start : start + int(length)]))
        start += int(length)
    return rows


def csv_text(rows: list[tuple[object, ...]], header: list[str] = COLUMNS) -> str:
    return "".join(",".join(map(str, row)) + "\n" for row in [tuple(header), *rows])


def write_table(tmp_path: Path, kind: str, rows: list[tuple[object, ...]]) -> Any:
    """The rows as a table of one kind: a file's path, a DataFrame or a
    pyarrow Table."""
    frame = pandas.DataFrame(rows, columns=COLUMNS)
    if kind == "csv":
        path = tmp_path / "events.csv"
        path.write_text(csv_text(rows))
        return path
    if kind == "csv.gz":
        path = tmp_path / "events.csv.gz"
        path.write_bytes(gzip.compress(csv_text(rows).encode()))
        return str(path)
    if kind == "parquet":
        path = tmp_path / "events.parquet"
        pyarrow.parquet.write_table(pyarrow.Table.from_pandas(frame), path)
        return path
    if kind == "frame":
        return frame
    return pyarrow.Table.from_pandas(frame)


@pytest.fixture(params=["pyarrow", "no pyarrow"])
def readers(request: pytest.FixtureRequest, monkeypatch: pytest.MonkeyPatch) -> str:
    """Each test runs with pyarrow and as where it is not installed."""
    if request.param == "no pyarrow":
        monkeypatch.setitem(sys.modules, "pyarrow", None)
    return str(request.param)


KINDS = ["csv", "csv.gz", "parquet", "frame", "arrow"]


@pytest.mark.parametrize("kind", KINDS)
def test_rows_grouped_by_sequence_in_order(tmp_path: Path, readers: str, kind: str) -> None:
    source = write_table(tmp_path, kind, EVENTS)
    if readers == "no pyarrow" and kind in ("parquet", "arrow"):
        return
    ordered = read_table(source, sequence="session", order="time", event="event")
    assert ordered.sequence_ids == ("s2", "s1", "s3")
    assert ordered.rows.vocabulary.tokens == ("buy", "login", "logout", "view")
    assert sequences(ordered) == [
        ["login", "view", "buy", "logout"],
        ["login", "view"],
        ["view", "login"],
    ]
    as_listed = read_table(source, sequence="session", event="event")
    assert sequences(as_listed) == [
        ["logout", "login", "view", "buy"],
        ["view", "login"],
        ["login", "view"],
    ]


def test_whole_numbers_order_numerically_and_keep_their_type(tmp_path: Path, readers: str) -> None:
    rows: list[tuple[object, ...]] = [(7, 10, 10), (7, 9, 9), (8, 1, -2)]
    path = tmp_path / "levels.csv"
    path.write_text(csv_text(rows, ["user", "step", "level"]))
    # A CSV file's ids and events are text, as written.
    written = read_table(path, sequence="user", order="step", event="level")
    assert written.rows.vocabulary.tokens == ("-2", "9", "10")
    assert sequences(written) == [["9", "10"], ["-2"]]
    assert written.sequence_ids == ("7", "8")
    typed = read_table(
        pandas.DataFrame(rows, columns=["user", "step", "level"]),
        sequence="user",
        order="step",
        event="level",
    )
    assert typed.rows.vocabulary.tokens == (-2, 9, 10)
    assert sequences(typed) == [[9, 10], [-2]]
    assert typed.sequence_ids == (7, 8)


@pytest.mark.parametrize(
    ("chunks", "expected"),
    [
        # Each chunk ascends, but the second starts below where the first ends.
        ([[1, 5], [3, 7]], [["a", "c", "b", "d"]]),
        ([[1, 3], [3, 7]], [["a", "b", "c", "d"]]),
        ([[], [2, 1], []], [["b", "a"]]),
    ],
)
def test_order_across_chunks(chunks: list[list[int]], expected: list[list[str]]) -> None:
    times = [time for chunk in chunks for time in chunk]
    events = "abcd"[: len(times)]
    table = pyarrow.table(
        {
            "session": ["s"] * len(times),
            "time": pyarrow.chunked_array(chunks, pyarrow.int64()),
            "event": list(events),
        }
    )
    read = read_table(table, sequence="session", order="time", event="event")
    assert sequences(read) == expected


def test_dictionary_columns_read_as_their_values(tmp_path: Path) -> None:
    # Categories in no order of the rows, one of them in no row.
    frame = pandas.DataFrame(EVENTS, columns=COLUMNS)
    categorical = frame.assign(
        session=pandas.Categorical(frame["session"], categories=["s9", "s3", "s2", "s1"]),
        event=pandas.Categorical(frame["event"], categories=["view", "logout", "login", "buy"]),
    )
    path = tmp_path / "categories.parquet"
    categorical.to_parquet(path)
    expected = read_table(frame, sequence="session", order="time", event="event")
    for source in (categorical, pyarrow.Table.from_pandas(categorical), path):
        table = read_table(source, sequence="session", order="time", event="event")
        assert table.sequence_ids == expected.sequence_ids
        assert table.rows.vocabulary == expected.rows.vocabulary
        assert sequences(table) == sequences(expected)


def test_parquet_needs_pyarrow(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    path = write_table(tmp_path, "parquet", EVENTS)
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    with pytest.raises(InputError) as raised:
        read_table(path, sequence="session", event="event")
    assert str(raised.value) == (
        f"{path}: reading Parquet needs pyarrow: install it, or quarn-miner[table]"
    )


def table_file(name: str, content: bytes) -> Callable[[Path], tuple[str, str]]:
    def write(tmp_path: Path) -> tuple[str, str]:
        path = tmp_path / name
        path.write_bytes(content)
        return str(path), str(path)

    return write


def csv_file(text: str) -> Callable[[Path], tuple[str, str]]:
    return table_file("events.csv", text.encode())


def gzip_file(content: bytes) -> Callable[[Path], tuple[str, str]]:
    return table_file("events.csv.gz", content)


# A compressed table cut off halfway.
COMPRESSED = gzip.compress(
    b"session,time,event\n" + b"".join(b"a,%d,x%d\n" % (row, row) for row in range(1000))
)


def frame(columns: dict[str, list[object]]) -> Callable[[Path], tuple[object, str]]:
    return lambda _: (pandas.DataFrame(columns), "the DataFrame")


# Each refused table, and the end of its message after the table's name.
# Rows count from 1, the first data row, in a file and a DataFrame alike.
REFUSED = {
    "empty token": (
        csv_file("session,time,event\na,1,x\na,2,\n"),
        "row 2, column 'event': an empty cell where an event belongs",
    ),
    "empty token in a frame": (
        frame({"session": ["a", "a"], "time": [1, 2], "event": ["", "x"]}),
        "row 1, column 'event': an empty cell where an event belongs",
    ),
    "missing column": (
        csv_file("session,time,event\na,1,x\n"),
        "no column 'kind' in 'session', 'time', 'event'",
    ),
    "null event": (
        frame({"session": ["a", "b"], "time": [1, 2], "event": ["x", None]}),
        "row 2, column 'event': an empty cell where an event belongs",
    ),
    "null sequence id": (
        frame({"session": ["a", None], "time": [1, 2], "event": ["x", "y"]}),
        "row 2, column 'session': an empty cell where a sequence id belongs",
    ),
    "numbers and text in the order": (
        csv_file("session,time,event\na,1,x\na,2,y\nb,soon,z\n"),
        "row 3, column 'time': 'soon' is neither a number nor an ISO-8601 time",
    ),
    "null order": (
        frame({"session": ["a", "a"], "time": [1.0, None], "event": ["x", "y"]}),
        "row 2, column 'time': an empty cell where the order needs a value",
    ),
    # A quote never closed would take in the rows after it.
    "unclosed quote in the last column": (
        csv_file('session,time,event\na,1,"x\na,2,y\n'),
        "row 1: a quote opens a cell that no quote closes, which would take in the rest of "
        "the file",
    ),
    "unclosed quote at the end": (
        csv_file('session,time,event\na,1,x\n\na,2,"y'),
        "row 2: a quote opens a cell that no quote closes, which would take in the rest of "
        "the file",
    ),
    "unclosed quote after closed ones": (
        csv_file('session,time,event\n"a",1,"x ""1"""\n"a,b",2,"y\n'),
        "row 2: a quote opens a cell that no quote closes, which would take in the rest of "
        "the file",
    ),
    "too few cells": (
        csv_file("session,time,event\na,1\na,2,y\n"),
        "row 1: 2 cells, where the header names 3",
    ),
    "too many cells": (
        csv_file("session,time,event\na,1,x\na,2,y,z\n"),
        "row 2: 4 cells, where the header names 3",
    ),
    "cut-off compressed file": (
        gzip_file(COMPRESSED[: len(COMPRESSED) // 2]),
        "the compressed data is cut short or damaged",
    ),
    # Past int64 pyarrow reads floats, which would tie the two.
    "order past int64": (
        csv_file("session,time,event\na,18446744073709551617,x\na,18446744073709551616,y\na,9,z\n"),
        "2 bad rows: row 1, column 'time': 18446744073709551617 is past the whole numbers a "
        "column holds exactly, -2**63 to 2**63 - 1; row 2, column 'time': 18446744073709551616 "
        "is past the whole numbers a column holds exactly, -2**63 to 2**63 - 1",
    ),
}


@pytest.mark.parametrize(("make", "message"), REFUSED.values(), ids=REFUSED.keys())
def test_refused_tables_name_the_row_and_column(
    tmp_path: Path, readers: str, make: Callable[[Path], tuple[object, str]], message: str
) -> None:
    source, name = make(tmp_path)
    column = "kind" if message.startswith("no column") else "event"
    with pytest.raises(InputError) as raised:
        read_table(source, sequence="session", order="time", event=column)
    assert str(raised.value) == f"{name}: {message}"


@pytest.mark.parametrize(
    "text",
    [
        # Cells past the csv module's limit, and rows past pyarrow's block.
        "session,time,event\n" + "".join(f"a,{row},{'xyz'[row] * 1_500_000}\n" for row in range(3)),
        'session,time,event\na,2,"x\n""y""\n" \nb,1,' + "z" * 3_000_000 + "\n",
        # Quotes well formed: a cell of a quote, an empty one, quotes within.
        'session,time,event\n"a",1,""""\na,2,"a,b"\na,3,x"y"\n"b",1,"x"y\n',
        # Numbers at the edges of int64.
        f"session,time,event\na,{2**63 - 1},x\na,{-(2**63)},y\n",
        # Events of whole numbers, by number, then by text.
        "session,time,event\na,1,9\na,2,10\nb,1,09\nb,2,-1\n",
    ],
    ids=["long cells", "long rows", "quotes", "int64", "whole-number events"],
)
def test_both_readers_read_unusual_cells_alike(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch, text: str
) -> None:
    path = tmp_path / "events.csv"
    path.write_text(text)
    by_columns = read_table(path, sequence="session", order="time", event="event")
    column_ids = by_columns.sequence_ids
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    by_rows = read_table(path, sequence="session", order="time", event="event")
    assert column_ids == by_rows.sequence_ids
    assert sequences(by_columns) == sequences(by_rows)
    assert by_columns.rows.vocabulary == by_rows.rows.vocabulary
    assert list(memoryview(by_columns.rows.codes)) == list(memoryview(by_rows.rows.codes))


def test_a_sequence_column_of_lists_is_refused(tmp_path: Path) -> None:
    path = tmp_path / "nested.parquet"
    pyarrow.parquet.write_table(
        pyarrow.table({"session": [["a"], ["b"]], "time": [1, 2], "event": ["x", "y"]}), path
    )
    with pytest.raises(InputError) as raised:
        read_table(path, sequence="session", order="time", event="event")
    assert str(raised.value) == (
        f"{path}: column 'session' holds list<element: string>: a sequence id is one value, "
        "such as text or a whole number"
    )


def test_an_event_column_of_str_and_int_is_refused(readers: str) -> None:
    mixed = pandas.DataFrame({"session": ["a", "a"], "event": ["x", 5]})
    with pytest.raises(InputError) as raised:
        read_table(mixed, sequence="session", event="event")
    assert str(raised.value) == (
        "the DataFrame: row 2, column 'event': token 5 is an int, and the first token, 'x' at "
        "row 1, a str: a vocabulary holds str or int, not both"
    )


@pytest.mark.parametrize(
    ("source", "error", "message"),
    [
        ("events.txt", InputError, "events.txt: a table is a .csv, .csv.gz or .parquet file"),
        ("missing.csv", InputError, "missing.csv: No such file or directory"),
        ([("a", 1, "x")], TypeError, "a table is a path of a .csv, .csv.gz or .parquet file"),
    ],
)
def test_sources_that_are_no_table(source: Any, error: type[Exception], message: str) -> None:
    with pytest.raises(error) as raised:
        read_table(source, sequence="session", event="event")
    assert str(raised.value).startswith(message)


def test_columns_and_rows_read_large_tables_alike(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    # More sequences than 16 bits number, and times past them, with ties.
    generator = random.Random(11)
    rows: list[tuple[object, ...]] = [
        (
            f"s{generator.randrange(200_000)}",
            generator.randrange(5000) << 24,
            generator.randrange(9),
        )
        for _ in range(150_000)
    ]
    path = tmp_path / "large.csv"
    path.write_text(csv_text(rows))
    by_columns = read_table(path, sequence="session", order="time", event="event")
    # Its ids are made on asking, with pyarrow, which a process that read
    # the table still has.
    column_ids = by_columns.sequence_ids
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    by_rows = read_table(path, sequence="session", order="time", event="event")
    assert len(column_ids) > 2**16
    assert column_ids == by_rows.sequence_ids
    assert sequences(by_columns) == sequences(by_rows)
    assert by_columns.rows.vocabulary == by_rows.rows.vocabulary
    assert list(memoryview(by_columns.rows.codes)) == list(memoryview(by_rows.rows.codes))


# Tables of columns sid, t, ev, as CSV lines, and what every source reads
# of them: the ids and sequences, or the end of the error after the
# table's name.
TRICKY: dict[str, tuple[list[str], tuple[tuple[str, ...], list[list[str]]] | str]] = {
    "leading zeros": (
        ["007,1,01", "007,2,02", "7,1,1", "7,2,2"],
        (("007", "7"), [["01", "02"], ["1", "2"]]),
    ),
    "offsets, fractions and both separators": (
        [
            "a,2024-01-01T10:00:00+02:00,x",
            "a,2024-01-01T09:00:00Z,y",
            "a,2024-01-01 08:30:00.500Z,z",
            "a,2024-01-01T08:30:00Z,w",
        ],
        (("a",), [["x", "w", "z", "y"]]),
    ),
    "times of day": (
        ["a,10:00:00+02:00,x", "a,09:00Z,y", "a,08:30:00.5Z,z", "a,08:30Z,w"],
        (("a",), [["x", "w", "z", "y"]]),
    ),
    "numbers as numbers": (
        ["a,10,3", "a,9.5,1", "a,-2,2"],
        (("a",), [["2", "1", "3"]]),
    ),
    "spaces and hashtags": (
        ["s 1,2,add to cart", "s 1,1,#tag", "#s,1, x"],
        (("s 1", "#s"), [["#tag", "add to cart"], [" x"]]),
    ),
    "booleans and NA": (
        ["true,1,NA", "true,2,false", "True,3,nan", "NA,1,null"],
        (("true", "True", "NA"), [["NA", "false"], ["nan"], ["null"]]),
    ),
    "unparsable times": (
        ["a,2024-01-01T10:00:00Z,x", "a,yesterday,y", "a,2024-02-30T25:61:00Z,z"],
        "2 bad rows: row 2, column 't': 'yesterday' is neither a number nor an ISO-8601 time; "
        "row 3, column 't': '2024-02-30T25:61:00Z' is neither a number nor an ISO-8601 time",
    ),
    "a time without an offset among ones with": (
        ["a,2024-01-01T10:00:00Z,x", "a,2024-01-01T09:00:00,y"],
        "row 2, column 't': '2024-01-01T09:00:00' is a time without an offset, where the "
        "column's first value, '2024-01-01T10:00:00Z' at row 1, is a time with an offset: the "
        "order column holds one kind",
    ),
    "numbers among other text": (
        ["a,1,x", "a,2,y", "a,inf,z"],
        "row 3, column 't': 'inf' is neither a number nor an ISO-8601 time",
    ),
    "empty cells": (
        ["a,1,x", ",2,y", "b,,z", "b,3,", ",,", "c,1,x"],
        "4 bad rows: row 2, column 'sid': an empty cell where a sequence id belongs; row 3, "
        "column 't': an empty cell where the order needs a value; row 4, column 'ev': an empty "
        "cell where an event belongs; and 1 more",
    ),
}
SOURCES = ["csv", "csv.gz", "parquet", "arrow", "frame", "csv, no pyarrow", "frame, no pyarrow"]


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize(("lines", "expected"), TRICKY.values(), ids=TRICKY.keys())
def test_every_source_reads_a_table_alike(
    tmp_path: Path,
    monkeypatch: pytest.MonkeyPatch,
    source: str,
    lines: list[str],
    expected: tuple[tuple[str, ...], list[list[str]]] | str,
) -> None:
    text = "sid,t,ev\n" + "".join(f"{line}\n" for line in lines)
    header, *rows = csv.reader(io.StringIO(text))
    # A typed source holds each cell as text, an empty one as a null.
    frame = pandas.DataFrame(
        {title: [cells[index] or None for cells in rows] for index, title in enumerate(header)},
        dtype=object,
    )
    kind = source.split(",")[0]
    table: Any
    if kind in ("csv", "csv.gz", "parquet"):
        table = tmp_path / f"events.{kind}"
        if kind == "csv":
            table.write_text(text)
        elif kind == "csv.gz":
            table.write_bytes(gzip.compress(text.encode()))
        else:
            pyarrow.parquet.write_table(pyarrow.Table.from_pandas(frame), table)
        name = str(table)
    else:
        table = frame if kind == "frame" else pyarrow.Table.from_pandas(frame)
        name = f"the {type(table).__name__}"
    if source.endswith("no pyarrow"):
        monkeypatch.setitem(sys.modules, "pyarrow", None)
    if isinstance(expected, str):
        with pytest.raises(InputError) as raised:
            read_table(table, sequence="sid", order="t", event="ev")
        assert str(raised.value) == f"{name}: {expected}"
    else:
        read = read_table(table, sequence="sid", order="t", event="ev")
        assert (read.sequence_ids, sequences(read)) == expected


def test_bad_rows_are_skipped_on_request_and_told(tmp_path: Path, readers: str) -> None:
    path = tmp_path / "events.csv"
    path.write_text("session,time,event\na,2,y\na,,x\nb,1,z\na,1,x\nb,2\n")
    with pytest.warns(SkippedRowsWarning) as told:
        read = read_table(path, sequence="session", order="time", event="event", on_bad_rows="skip")
    assert (read.sequence_ids, sequences(read)) == (("a", "b"), [["x", "y"], ["z"]])
    assert [str(warning.message) for warning in told] == [
        f"{path}: skipped 2 bad rows of 5: row 2, column 'time': an empty cell where the order "
        "needs a value; row 5: 2 cells, where the header names 3"
    ]


def test_order_as_text_orders_by_code_point(tmp_path: Path, readers: str) -> None:
    path = tmp_path / "events.csv"
    path.write_text("session,time,event\na,9,x\na,10,y\na,2024-01-01 10:00Z,z\na,soon,w\n")
    read = read_table(path, sequence="session", order="time", event="event", order_as_text=True)
    assert sequences(read) == [["y", "z", "x", "w"]]
