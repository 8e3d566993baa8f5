import csv
import io
import json
import textwrap

import pytest

from conftest import EXAMPLE_DATABASE, EXAMPLE_PATTERNS, example_miner
from quarn_miner import Occurrence, Pattern, PatternRow, pattern_rows
from quarn_miner.output import Format, write_occurrences, write_patterns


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


def written(rows: list[PatternRow], format: Format, with_occurrences: bool = False) -> str:
    stream = io.StringIO()
    write_patterns(rows, stream, format, with_occurrences)
    return stream.getvalue()


def test_table_aligns_text_left_and_numbers_right() -> None:
    assert written(ROWS, "table") == textwrap.dedent(
        """\
        pattern  length  support  sequences
        cafe          4      120        130
        ab            2        9          9
        """
    )
    assert written(ROWS, "table", with_occurrences=True) == textwrap.dedent(
        """\
        pattern  length  support  sequences  occurrences
        cafe          4      120        130  0:1-5 7:0-6
        ab            2        9          9  3:2-4
        """
    )


def test_json_reads_back_to_the_rows() -> None:
    plain = [
        {"pattern": "cafe", "length": 4, "support": 120, "sequences": 130},
        {"pattern": "ab", "length": 2, "support": 9, "sequences": 9},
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
        {"pattern": "cafe", "length": "4", "support": "120", "sequences": "130"},
        {"pattern": "ab", "length": "2", "support": "9", "sequences": "9"},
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
    ("format", "expected"),
    [
        ("table", "pattern  length  support  sequences\n"),
        ("csv", "pattern,length,support,sequences\n"),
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
