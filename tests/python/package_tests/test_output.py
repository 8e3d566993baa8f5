import csv
import io
import json
import math
import textwrap
from dataclasses import replace
from pathlib import Path
from typing import Any, cast

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from helpers import EXAMPLE_DATABASE, EXAMPLE_PATTERNS, example_miner
from quarn_miner import (
    Database,
    MinedPattern,
    MineSettings,
    Occurrence,
    Occurrences,
    Pattern,
    PatternMiner,
    PatternRow,
    mine,
    occurrence_table,
    pattern_rows,
    project,
    to_dataframe,
)
from quarn_miner.output import Format, Origins, write_occurrences, write_patterns


def at(*places: tuple[int, int, int]) -> tuple[Occurrence, ...]:
    return tuple(Occurrence(*place) for place in places)


ROWS = [
    PatternRow("cafe", 4, 120, 130, at((0, 1, 5), (7, 0, 6))),
    PatternRow("ab", 2, 9, 9, at((3, 2, 4))),
]


def test_rows_of_a_mine_result() -> None:
    patterns = example_miner().mine(EXAMPLE_DATABASE)
    assert pattern_rows(patterns) == [
        PatternRow(
            p.symbols,
            len(p.symbols),
            p.support,
            len(p.projection),
            at(*((sequence, *p.projection[sequence]) for sequence in sorted(p.projection))),
        )
        for p in EXAMPLE_PATTERNS
    ]


def test_rows_list_occurrences_by_sequence_and_keep_the_given_order() -> None:
    first = Pattern(list("xy"), {12: (4, 6), 2: (0, 3), 7: (1, 2)}, {"z"}, 5)
    second = Pattern([], {}, set(), -1)
    assert pattern_rows(iter([second, first])) == [
        PatternRow("", 0, -1, 0, ()),
        PatternRow("xy", 2, 5, 3, at((2, 0, 3), (7, 1, 2), (12, 4, 6))),
    ]


def test_rows_without_occurrences_keep_every_other_column() -> None:
    patterns = example_miner().mine(EXAMPLE_DATABASE)
    assert pattern_rows(patterns, with_occurrences=False) == [
        replace(row, occurrences=()) for row in pattern_rows(patterns)
    ]


def written(
    rows: list[PatternRow],
    format: Format,
    with_occurrences: bool = False,
    origins: Origins | None = None,
) -> str:
    stream = io.StringIO()
    write_patterns(rows, stream, format, with_occurrences, origins)
    return stream.getvalue()


def test_table_aligns_text_left_and_numbers_right() -> None:
    assert written(ROWS, "table") == textwrap.dedent(
        """\
        pattern  length  support  found_in
        cafe          4      120       130
        ab            2        9         9
        """
    )
    assert written(ROWS, "table", with_occurrences=True) == textwrap.dedent(
        """\
        pattern  length  support  found_in  occurrences
        cafe          4      120       130  0:1-5 7:0-6
        ab            2        9         9  3:2-4
        """
    )


def test_json_reads_back_to_the_rows() -> None:
    plain = [
        {"pattern": "cafe", "length": 4, "support": 120, "found_in": 130},
        {"pattern": "ab", "length": 2, "support": 9, "found_in": 9},
    ]
    assert json.loads(written(ROWS, "json")) == plain
    assert json.loads(written(ROWS, "json", with_occurrences=True)) == [
        plain[0]
        | {
            "occurrences": [
                {"sequence": 0, "start": 1, "end": 5},
                {"sequence": 7, "start": 0, "end": 6},
            ]
        },
        plain[1] | {"occurrences": [{"sequence": 3, "start": 2, "end": 4}]},
    ]


def test_csv_reads_back_to_the_rows() -> None:
    plain = [
        {"pattern": "cafe", "length": "4", "support": "120", "found_in": "130"},
        {"pattern": "ab", "length": "2", "support": "9", "found_in": "9"},
    ]
    assert list(csv.DictReader(io.StringIO(written(ROWS, "csv")))) == plain
    assert list(csv.DictReader(io.StringIO(written(ROWS, "csv", with_occurrences=True)))) == [
        plain[0] | {"occurrences": "0:1-5 7:0-6"},
        plain[1] | {"occurrences": "3:2-4"},
    ]


def test_symbols_that_need_quoting_survive_csv_and_json() -> None:
    rows = [PatternRow('a,"b', 4, 1, 1, ())]
    assert next(csv.reader(io.StringIO(written(rows, "csv")).readlines()[1:]))[0] == 'a,"b'
    assert json.loads(written(rows, "json"))[0]["pattern"] == 'a,"b'


@pytest.mark.parametrize(
    ("tokens", "shown"),
    [
        # An escape sequence that would turn the terminal red, and one that
        # would clear it.
        (("\x1b[31mred", "x"), "\\x1b[31mred x"),
        (("\x1b[2J",), "\\x1b[2J"),
        # Quoted where they hold white space, as a pattern's text reads back.
        (("line\nbreak", "tab\there", "bell\a"), "'line\\nbreak' 'tab\\there' bell\\x07"),
        (("no\u200bspace", "nbsp\xa0"), "no\\u200bspace 'nbsp\\xa0'"),
        # A backslash doubled, so that no token looks like an escaped one.
        (("\\x1b", "C:\\logs"), "'\\\\x1b' 'C:\\\\logs'"),
        (("café", "日本"), "café 日本"),
    ],
)
def test_a_table_shows_control_characters_escaped(tokens: tuple[str, ...], shown: str) -> None:
    rows = [PatternRow(tokens, len(tokens), 1, 1, ())]
    assert written(rows, "table").splitlines()[1].split("  ")[0] == shown
    assert json.loads(written(rows, "json"))[0]["pattern"] == list(tokens)


@pytest.mark.parametrize(
    ("format", "expected"),
    [
        ("table", "pattern  length  support  found_in\n"),
        ("csv", "pattern,length,support,found_in\n"),
        ("json", "[]\n"),
    ],
)
def test_no_patterns(format: Format, expected: str) -> None:
    assert written([], format) == expected


@pytest.mark.parametrize(
    ("format", "expected"),
    [
        ("table", "sequence  start  end\n       2      0    3\n      12     40  106\n"),
        ("csv", "sequence,start,end\n2,0,3\n12,40,106\n"),
        (
            "json",
            '[\n{"sequence": 2, "start": 0, "end": 3},\n'
            '{"sequence": 12, "start": 40, "end": 106}\n]\n',
        ),
    ],
)
def test_occurrences(format: Format, expected: str) -> None:
    stream = io.StringIO()
    write_occurrences(at((2, 0, 3), (12, 40, 106)), stream, format)
    assert stream.getvalue() == expected


class FileOrigins:
    """Sequences 0 to 12 read from the given files, two lines apart, each
    file holding up to ten sequences."""

    def __init__(self, *files: str) -> None:
        self.files = list(files)

    def origin(self, index: int) -> tuple[str, int] | None:
        if not self.files:
            return None
        return self.files[min(index // 10, len(self.files) - 1)], 2 * (index % 10) + 1


@pytest.mark.parametrize(
    ("origins", "table", "csv_text", "json_record", "cell"),
    [
        (
            FileOrigins(),
            "sequence  start  end\n       2      0    3\n      12     40  106\n",
            "sequence,start,end\n2,0,3\n12,40,106\n",
            {"sequence": 12, "start": 40, "end": 106},
            "2:0-3 12:40-106",
        ),
        (
            FileOrigins("a.seq"),
            "sequence  line  start  end\n       2     5      0    3\n      12     5     40  106\n",
            "sequence,line,start,end\n2,5,0,3\n12,5,40,106\n",
            {"sequence": 12, "line": 5, "start": 40, "end": 106},
            "2@5:0-3 12@5:40-106",
        ),
        (
            FileOrigins("a.seq", "b b.seq"),
            "sequence  file     line  start  end\n"
            "       2  a.seq       5      0    3\n"
            "      12  b b.seq     5     40  106\n",
            "sequence,file,line,start,end\n2,a.seq,5,0,3\n12,b b.seq,5,40,106\n",
            {"sequence": 12, "file": "b b.seq", "line": 5, "start": 40, "end": 106},
            "2@a.seq:5:0-3 12@b b.seq:5:40-106",
        ),
    ],
    ids=["not from files", "one file", "two files"],
)
def test_occurrences_tell_where_their_sequences_stand(
    origins: FileOrigins, table: str, csv_text: str, json_record: dict[str, object], cell: str
) -> None:
    found = at((2, 0, 3), (12, 40, 106))
    formats: list[tuple[Format, str]] = [("table", table), ("csv", csv_text)]
    for format, expected in formats:
        stream = io.StringIO()
        write_occurrences(found, stream, format, origins)
        assert stream.getvalue() == expected
    stream = io.StringIO()
    write_occurrences(found, stream, "json", origins)
    assert json.loads(stream.getvalue())[1] == json_record
    rows = [PatternRow("ab", 2, 2, 2, found)]
    assert (
        next(csv.DictReader(io.StringIO(written(rows, "csv", True, origins))))["occurrences"]
        == cell
    )
    assert json.loads(written(rows, "json", True, origins))[0]["occurrences"][1] == json_record


@pytest.mark.parametrize("sort_alpha", [False, True])
def test_to_dataframe_has_the_rows_columns_and_best_first_order(sort_alpha: bool) -> None:
    # Alphabetically, or weakest first: either way the frame puts the best
    # first, equal supports alphabetically.
    patterns = example_miner(sort_alpha=sort_alpha).mine(EXAMPLE_DATABASE)
    frame = to_dataframe(patterns)
    rows = {row.pattern: row for row in pattern_rows(patterns)}
    assert list(frame.columns) == ["pattern", "length", "support", "found_in", "occurrences"]
    assert [tuple(record) for record in frame.itertuples(index=False)] == [
        (r.pattern, r.length, r.support, r.found_in, r.occurrences)
        for r in (rows["a"], rows["b"], rows["ab"], rows["ba"])
    ]
    assert [str(dtype) for dtype in frame.dtypes] == ["object", "int64", "int64", "int64", "object"]
    empty = to_dataframe([])
    assert len(empty) == 0
    assert list(empty.columns) == list(frame.columns)
    assert str(empty["support"].dtype) == "int64"


# Worked by hand at duration 2: a pattern of 3 symbols counts with fewer than
# (2 - 1) x 2 = 2 positions unmatched, so (0, 4) counts, (0, 5) does not.
ABC = MinedPattern("abc", 2, Occurrences({2: (0, 3), 0: (0, 4), 1: (0, 5)}))
A = MinedPattern("a", 3, Occurrences({0: (0, 1), 1: (4, 5), 5: (2, 3)}))


def test_the_occurrence_table_marks_what_counts_towards_support() -> None:
    table = occurrence_table([ABC, A], duration=2.0)
    assert list(table.columns) == ["pattern", "sequence", "start", "end", "counted"]
    assert [tuple(row) for row in table.itertuples(index=False)] == [
        ("abc", 0, 0, 4, True),
        ("abc", 1, 0, 5, False),
        ("abc", 2, 0, 3, True),
        # A symbol alone counts wherever it occurs.
        ("a", 0, 0, 1, True),
        ("a", 1, 4, 5, True),
        ("a", 5, 2, 3, True),
    ]
    # Below a duration of 1 the threshold is negative, and every occurrence counts.
    assert occurrence_table([ABC], duration=0.5)["counted"].tolist() == [True] * 3
    empty = occurrence_table([], duration=2.0)
    assert list(empty.columns) == list(table.columns)
    assert len(empty) == 0


@settings(max_examples=100, deadline=None)
@given(st.lists(st.text("abcd", max_size=8), max_size=6), st.sampled_from([1.0, 1.5, 2.0, 2.7]))
def test_the_counted_occurrences_make_each_support(rows: list[str], duration: float) -> None:
    found = mine(rows, alpha=4, min_size=1, max_size=4, duration=duration, k=8)
    table = occurrence_table(found, duration=duration)
    counted = table[table["counted"]].groupby("pattern").size()
    assert {p.pattern: p.support for p in found} == {
        p.pattern: int(counted.get(p.pattern, 0)) for p in found
    }
    assert len(table) == sum(p.found_in for p in found)


def test_the_occurrence_table_takes_the_duration_the_result_was_mined_with() -> None:
    rows = ["abcab", "bcabc", "cabca", "abcca"]
    found = mine(rows, alpha=3, min_size=3, max_size=4, duration=1.5, k=2)
    assert found.settings == MineSettings(alpha=3, min_size=3, max_size=4, duration=1.5, k=2)
    counted = occurrence_table(found)["counted"].tolist()
    assert counted == [True, True, True, False, True, True, True, True]
    assert occurrence_table(found, duration=1.5)["counted"].tolist() == counted
    with pytest.raises(ValueError, match=r"duration 5\.0 is not the 1\.5 that the result was"):
        occurrence_table(found, duration=5.0)
    # A slice is a plain list, which tells no duration.
    with pytest.raises(TypeError, match="needs the duration the patterns were mined with"):
        occurrence_table(found[:1])
    assert mine(rows).settings == MineSettings(alpha=3)


@pytest.mark.parametrize("duration", [math.inf, 1e12, -2.0, 0.5, 1.5])
def test_the_counted_occurrences_make_the_modules_supports_at_any_duration(
    duration: float,
) -> None:
    rows = [list(row) for row in ("abcab", "bcabc", "cabca", "abcca", "aabbcc", "cba")]
    found = PatternMiner(3, 1, 4, duration, 30, False).mine(rows)
    table = occurrence_table(found, duration=duration)
    counted = table[table["counted"]].groupby("pattern").size()
    assert {"".join(p.pattern): p.support for p in found} == {
        "".join(p.pattern): int(counted.get("".join(p.pattern), 0)) for p in found
    }


def test_rows_and_frames_take_the_engines_patterns() -> None:
    module = example_miner().mine(EXAMPLE_DATABASE)
    engine = mine(
        EXAMPLE_DATABASE, alpha=2, min_size=1, max_size=2, duration=2.0, k=10, sort_alpha=True
    )
    assert all(type(p) is MinedPattern for p in engine)
    assert pattern_rows(engine) == pattern_rows(module)
    assert to_dataframe(engine).equals(to_dataframe(module))


@pytest.mark.parametrize(
    ("format", "expected"),
    [
        ("csv", "pattern,length,support,found_in,occurrences\nabc,3,2,3,0:0-4* 1:0-5 2:0-3*\n"),
        (
            "table",
            "pattern  length  support  found_in  occurrences\n"
            "abc           3        2         3  0:0-4* 1:0-5 2:0-3*\n",
        ),
    ],
)
def test_written_occurrences_mark_what_counts(format: Format, expected: str) -> None:
    stream = io.StringIO()
    write_patterns(pattern_rows([ABC]), stream, format, True, duration=2.0)
    assert stream.getvalue() == expected


def test_json_tells_whether_each_occurrence_counts() -> None:
    stream = io.StringIO()
    write_patterns(pattern_rows([ABC]), stream, "json", True, duration=2.0)
    assert [o["counted"] for o in json.loads(stream.getvalue())[0]["occurrences"]] == [
        True,
        False,
        True,
    ]


EVENTS = [("u7", "login"), ("u3", "login"), ("u7", "view"), ("u3", "view"), ("u7", "buy")]


@pytest.mark.parametrize("ids", [["u7", "u3"], [70, 30]], ids=["str", "int"])
def test_occurrences_join_back_to_the_table_by_its_ids(ids: list[object]) -> None:
    pandas = pytest.importorskip("pandas")
    id_of = dict(zip(["u7", "u3"], ids, strict=True))
    events = pandas.DataFrame(
        {"user": [id_of[user] for user, _ in EVENTS], "name": [name for _, name in EVENTS]}
    )
    database = Database.from_table(events, sequence="user", event="name")
    found = mine(database, min_size=2, max_size=2, k=1)
    table = occurrence_table(found, database=database)
    assert list(table.columns) == [
        "pattern",
        "sequence",
        "sequence_id",
        "start",
        "end",
        "counted",
    ]
    assert table["sequence_id"].tolist() == ids
    assert table["sequence_id"].dtype == events["user"].dtype
    joined = table.merge(events.drop_duplicates("user"), left_on="sequence_id", right_on="user")
    assert len(joined) == len(table)
    frame: Any = cast(Occurrences, found[-1].projection).to_dataframe(database=database)
    assert frame["sequence_id"].tolist() == ids
    # One type of pattern in both frames: the result's own.
    assert table["pattern"].tolist() == [("login", "view")] * 2
    assert to_dataframe(found)["pattern"].tolist() == [("login", "view")]


def test_occurrences_name_the_file_and_line_of_a_database_of_files(tmp_path: Path) -> None:
    first, second = tmp_path / "one.txt", tmp_path / "two.txt"
    first.write_text("abc\n# a comment\nabd\n")
    second.write_text("\nxab\n")
    database = Database.from_files([first, second])
    found = project(database, "ab", duration=2.0)
    frame: Any = found.to_dataframe(database=database)
    assert list(frame.columns) == ["sequence", "file", "line", "start", "end"]
    assert [tuple(row) for row in frame[["sequence", "file", "line"]].itertuples(index=False)] == [
        (0, str(first), 1),
        (1, str(first), 3),
        (2, str(second), 2),
    ]
    result = mine(database, min_size=2, max_size=2, k=1)
    assert occurrence_table(result, database=database)["line"].tolist() == [1, 3, 2]
    of_rows: Any = found.to_dataframe(database=Database(["ab", "ab", "ab"]))
    assert list(of_rows.columns) == [
        "sequence",
        "start",
        "end",
    ]
    with pytest.raises(ValueError, match="sequence 2 is not in the database of 2 sequences"):
        found.to_dataframe(database=Database(["ab", "ab"]))
