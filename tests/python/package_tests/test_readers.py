import io
import re
import sys
from pathlib import Path

import pytest

from quarn_miner import InputError, read_sequences, read_series


def write(tmp_path: Path, content: bytes, name: str = "data.txt") -> Path:
    path = tmp_path / name
    path.write_bytes(content)
    return path


@pytest.mark.parametrize(
    ("content", "expected"),
    [
        (b"abc\nba\n", ["abc", "ba"]),
        # Comments, indented ones too, and blank lines are skipped; a # inside
        # a sequence is a symbol.
        (b"# header\n\nab\n  \n\t\na#b\n  # indented\n", ["ab", "a#b"]),
        # Windows line ends, a byte order mark and no final line end.
        (b"\xef\xbb\xbfab\r\ncd", ["ab", "cd"]),
        # White space around a line is not part of it.
        (b"  ab \t\n\tcd\r\n", ["ab", "cd"]),
        # Every printable ASCII character but the space is a symbol.
        (b"!~{}\\AZ09\n", ["!~{}\\AZ09"]),
        (b"", []),
    ],
)
def test_read_sequences(tmp_path: Path, content: bytes, expected: list[str]) -> None:
    assert read_sequences(write(tmp_path, content)) == [list(line) for line in expected]


def test_read_sequences_from_open_files_and_standard_input(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    path = write(tmp_path, b"ab\n#\nc\n")
    expected = [["a", "b"], ["c"]]
    with path.open("rb") as binary:
        assert read_sequences(binary) == expected
    with path.open(encoding="utf-8") as text:
        assert read_sequences(text) == expected
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(path.read_bytes())))
    assert read_sequences("-") == expected


def test_sources_as_any_kind_of_path_and_a_byte_order_mark_in_text(tmp_path: Path) -> None:
    path = write(tmp_path, "\ufeffab\nc\n".encode())
    expected = [["a", "b"], ["c"]]
    for source in (str(path), bytes(path), path):
        assert read_sequences(source) == expected
    with path.open(encoding="utf-8") as text:
        assert read_sequences(text) == expected
    assert read_series(write(tmp_path, "\ufeff1\n2\n".encode())) == [1.0, 2.0]


@pytest.mark.parametrize("source", [3, None, ["a"], 2.5])
def test_a_source_of_another_kind_is_a_type_error(source: object) -> None:
    with pytest.raises(TypeError, match=r"a source is a path .* or an open file"):
        read_sequences(source)  # type: ignore[arg-type]
    with pytest.raises(TypeError, match=r"a source is a path .* or an open file"):
        read_series(source)  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("content", "message"),
    [
        (
            b"ab\n\nabc\xc3\xa9\n",
            "data.txt:3: symbol 'é' (code 233) in column 4 is above code 127",
        ),
        (b"ab\n\xc2\x80\n", "data.txt:2: symbol '\\x80' (code 128) in column 1 is above code 127"),
        # Nothing stands between symbols; columns count the white space before.
        (
            b"ab\n  a b\n",
            "data.txt:2: a space in column 4 inside a sequence: its symbols follow each "
            "other with nothing between them",
        ),
        (
            b"a\tb\n",
            "data.txt:1: a tab in column 2 inside a sequence: its symbols follow each other "
            "with nothing between them",
        ),
        (
            b"a\rb\n",
            "data.txt:1: a carriage return in column 2 inside a sequence: its symbols follow "
            "each other with nothing between them",
        ),
        (
            b"ab\x7f\n",
            "data.txt:1: control character '\\x7f' in column 3 inside a sequence: its "
            "symbols follow each other with nothing between them",
        ),
        (b"ab\nc\xffd\n", "data.txt:2: invalid UTF-8 at byte 2"),
        # A character cut short at the end of the file.
        (b"ab\n\xc3", "data.txt:2: invalid UTF-8 at byte 1"),
    ],
)
def test_read_sequences_refuses_bad_text(tmp_path: Path, content: bytes, message: str) -> None:
    with pytest.raises(InputError) as raised:
        read_sequences(write(tmp_path, content))
    assert str(raised.value) == f"{tmp_path}/{message}"


@pytest.mark.parametrize(
    ("content", "line"),
    [
        (b"\xff\n", 1),
        (b"ab\n" * 5000 + b"\xff\n", 5001),
        (b"ab\n" * 5000 + b"abcdef" * 3000 + b"\xc3(\nab\n", 5001),
        (b"abc\n" * 4095 + b"abc\xe2\x82", 4096),
        (b"# note\n" * 3000 + b"\n" * 3000 + b"ab\xc3\n", 6001),
    ],
    ids=["first line", "after a chunk", "a long line", "cut short", "after comments"],
)
def test_invalid_utf8_in_a_text_stream_names_its_line(
    tmp_path: Path, content: bytes, line: int
) -> None:
    path = write(tmp_path, content)
    with path.open(encoding="utf-8") as text, pytest.raises(InputError) as raised:
        read_sequences(text)
    assert str(raised.value) == f"{path}:{line}: invalid UTF-8"


@pytest.mark.parametrize(
    ("path", "message"),
    [
        ("missing.txt", "missing.txt: No such file or directory"),
        (".", ".: Is a directory"),
        # Opens, then fails on the first read.
        ("/proc/self/mem", "/proc/self/mem: Input/output error"),
    ],
)
def test_unreadable_sources(path: str, message: str) -> None:
    with pytest.raises(InputError, match=f"^{re.escape(message)}$"):
        read_sequences(path)
    with pytest.raises(InputError, match=f"^{re.escape(message)}$"):
        read_series(path)


@pytest.mark.parametrize(
    ("content", "column", "expected"),
    [
        (b"1\n-2.5\n\n# note\n 3e2 \n", None, [1.0, -2.5, 300.0]),
        # A header is told apart from data by its value in the column.
        (b"time,level\n0,1.5\n1,-2\n", 2, [1.5, -2.0]),
        (b"0,1.5\n1,-2\n", 2, [1.5, -2.0]),
        (b"time, level\n# pause\n0, 1.5\n1,-2\n", "level", [1.5, -2.0]),
        # Quoted fields, as spreadsheets write them.
        (b'name,value\n"a, b",4\n', "value", [4.0]),
        (b"", None, []),
    ],
)
def test_read_series(
    tmp_path: Path, content: bytes, column: int | str | None, expected: list[float]
) -> None:
    assert read_series(write(tmp_path, content), column) == expected


@pytest.mark.parametrize(
    ("content", "column", "message"),
    [
        (b"1\nabc\n", None, "data.txt:2: not a number: 'abc'"),
        (
            b"1,2\n",
            None,
            "data.txt:1: not a number: '1,2' (for comma-separated values give --column)",
        ),
        (b"1\nnan\n", None, "data.txt:2: not a finite number: 'nan'"),
        (b"1\n-inf\n", None, "data.txt:2: not a finite number: '-inf'"),
        # Only the first row can be a header.
        (b"a,b\n0,1\n0,x\n", 2, "data.txt:3: not a number: 'x'"),
        (b"0,1\n2\n", 2, "data.txt:2: no column 2: the row has 1"),
        (
            b"time,level\n0,1\n",
            "volume",
            "data.txt:1: no column 'volume' in the header time, level",
        ),
    ],
)
def test_read_series_refuses_bad_values(
    tmp_path: Path, content: bytes, column: int | str | None, message: str
) -> None:
    with pytest.raises(InputError) as raised:
        read_series(write(tmp_path, content), column)
    assert str(raised.value) == f"{tmp_path}/{message}"
