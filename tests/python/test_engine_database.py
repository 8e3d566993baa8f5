"""The engine's Database: what it is built from, what it refuses, how it reads
back, and reading files exactly as read_sequences does."""

import subprocess
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import reference
from quarn_miner import (
    Database,
    InputError,
    _engine,
    mine,
    project,
    project_soft,
    read_sequences,
)


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        (["ab", "", "c"], ["ab", "", "c"]),
        ([["a", "b"], [], ["c"]], ["ab", "", "c"]),
        ((("a", "b"), (), ("c",)), ["ab", "", "c"]),
        ([list("ab"), "", ("c",)], ["ab", "", "c"]),
        (iter(["ab", "c"]), ["ab", "c"]),
        ((row for row in ["ab", "c"]), ["ab", "c"]),
        ([iter("ab"), (c for c in "c")], ["ab", "c"]),
        ([{"a": 0, "b": 1}.keys()], ["ab"]),
        ([[b"a", bytearray(b"b")], [b"~", "!"]], ["ab", "~!"]),
        (["!AZ`az~"], ["!AZ`az~"]),
        (Database(["ab", "c"]), ["ab", "c"]),
        ([], []),
    ],
    ids=[
        "strings",
        "lists",
        "tuples",
        "mixed",
        "iterator",
        "generator",
        "row iterators",
        "dict keys",
        "bytes",
        "printable ASCII",
        "database",
        "empty",
    ],
)
def test_rows_of_every_accepted_shape(source, expected):
    database = Database(source)
    assert list(database) == expected
    assert len(database) == len(expected)


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        ([[b"a", bytearray(b"b")], [b"\xe9", "\x00"]], ["ab", "\xe9\x00"]),
        (["\x00\x7f\x80\xe9\xff"], ["\x00\x7f\x80\xe9\xff"]),
    ],
    ids=["bytes", "high bytes"],
)
def test_the_native_database_takes_any_byte(source, expected):
    assert list(_engine.Database(source)) == expected


# Rows holding what no line of a file holds: the readers' message, with the
# row's index, from 0, in place of the file and line.
REFUSED_ROWS = [
    (["é"], "row 0: symbol 'é' (code 233) in column 1 is above code 127"),
    (["ab", "a b c"], "row 1: a space in column 2 inside a sequence"),
    (["a\tb\nc"], "row 0: a tab in column 2 inside a sequence"),
    ([" ab"], "row 0: a space in column 1 inside a sequence"),
    ([["a", "\x00"]], "row 0: control character '\\x00' in column 2 inside a sequence"),
    (
        (row for row in ["ab", "a\x7f"]),
        "row 1: control character '\\x7f' in column 2 inside a sequence",
    ),
    ([[b"a", b"\xe9"]], "row 0: symbol 'é' (code 233) in column 2 is above code 127"),
    (["ab", "ab\u20ac"], "row 1: symbol '€' (code 8364) in column 3 is above code 127"),
]


@pytest.mark.parametrize(
    ("source", "message"),
    REFUSED_ROWS,
    ids=["accent", "space", "tab", "leading space", "nul", "generator", "byte", "past U+00FF"],
)
def test_rows_follow_the_rules_of_a_files_lines(source, message):
    with pytest.raises(ValueError) as raised:
        Database(source)
    assert str(raised.value).startswith(message)
    assert not isinstance(raised.value, InputError)


@pytest.mark.parametrize("text", ["é", "a b c", "a\tb", "a\x07b", "ab\x7f", "ab\u20ac"])
def test_a_refused_row_is_told_as_the_same_line_of_a_file(tmp_path, text):
    path = tmp_path / "data.txt"
    path.write_text(f"ab\n{text}\n")
    with pytest.raises(InputError) as from_file:
        read_sequences(path)
    with pytest.raises(ValueError) as from_rows:
        Database(["ab", text])
    assert str(from_file.value).removeprefix(f"{path}:2: ") == str(from_rows.value).removeprefix(
        "row 1: "
    )


def test_indices_are_whole_numbers():
    database = Database(["ab", "cd", "ef"])
    for index, error, message in [
        (slice(1, 3), TypeError, "database indices must be integers, not slice"),
        ("1", TypeError, "database indices must be integers, not str"),
        (1.0, TypeError, "database indices must be integers, not float"),
        (2**70, IndexError, "sequence index out of range"),
        (-(2**70), IndexError, "sequence index out of range"),
    ]:
        for read in (database.__getitem__, database.origin):
            with pytest.raises(error, match=f"^{message}$"):
                read(index)
    assert (database[True], database[-1], database.origin(2)) == ("cd", "ef", None)


@pytest.mark.parametrize(
    ("source", "error", "message"),
    [
        # A str of several characters in a sequence row is a token; the
        # module's words for an item that is no letter, placed.
        *[
            ([["a", bad]], ValueError, f"row 0, column 2: {message}")
            for bad, message in reference.SYMBOL_ERRORS
            if bad not in ("€", "ab")
        ],
        # The package's database tells a symbol past U+00FF as the readers do.
        ([["a", "€"]], ValueError, "row 0: symbol '€' (code 8364) in column 2 is above code 127"),
        (["ab\u20ac"], ValueError, "row 0: symbol '€' (code 8364) in column 3 is above code 127"),
        ([["a", b""]], ValueError, "row 0, column 2: Cannot convert empty string to a character"),
        (
            [["a", bytearray(b"ab")]],
            ValueError,
            "row 0, column 2: Expected a character, but multi-character string found",
        ),
        # Past the first row and symbol too.
        (
            ["ab", ["c", "d", None]],
            ValueError,
            "row 1, column 3: Cannot convert None to a character",
        ),
        (5, TypeError, None),
        (None, TypeError, None),
        ([5], TypeError, None),
        (["ab", None], TypeError, None),
        ([["a", 1]], TypeError, None),
        # bytes is a row of ints.
        ([b"ab"], TypeError, None),
    ],
)
def test_refused_sources(source, error, message):
    calls = [
        lambda: Database(source),
        lambda: mine(source, alpha=2, min_size=1, max_size=2, duration=2.0, k=5, exact=False),
        lambda: project(source, "a", duration=1.0),
        lambda: project_soft(source, "a", tolerance=1.0),
    ]
    for call in calls:
        with pytest.raises(error) as raised:
            call()
        if message is not None:
            assert str(raised.value) == message


def test_rows_of_str_objects_freed_between_rows():
    # str() of a subclass instance is a new str object, not CPython's shared
    # one: each row's objects are freed before the next row is made, and
    # their addresses come back holding other characters.
    class Text(str):
        pass

    texts = ["ab", "ba", "ca", "\xe9\xff", "\xff\xe9"] * 40
    rows = ([str(Text(c)) for c in text] for text in texts)
    assert list(_engine.Database(rows)) == texts


@pytest.mark.parametrize(
    ("cls", "rows"),
    [(Database, ["abc", "", "~!A"]), (_engine.Database, ["abc", "", "\xe9\x00\xff"])],
)
def test_reading_rows_back(cls, rows):
    database = cls(rows)
    assert len(database) == 3
    assert database.symbol_count == 6
    assert [database[i] for i in range(-3, 3)] == rows + rows
    assert all(type(row) is str for row in database)
    assert list(database) == list(database) == rows
    for index in (3, -4, 100):
        with pytest.raises(IndexError):
            database[index]
    empty = cls([])
    assert (len(empty), list(empty), empty.symbol_count) == (0, [], 0)


def test_databases_do_not_change():
    source = [list("ab"), list("c")]
    database = Database(source)
    source[0][0] = "z"
    source.append(["d"])
    with pytest.raises(AttributeError):
        database.symbol_count = 0
    with pytest.raises(AttributeError):
        database.rows = []
    with pytest.raises(TypeError):
        database[0] = "x"
    with pytest.raises(TypeError):
        del database[0]
    assert (list(database), database.symbol_count) == (["ab", "c"], 3)


READABLE = {
    "plain": b"abc\nba\n",
    # A comment's first character other than white space is #; a blank
    # line holds only white space.
    "comments": b"# header\n\nab\n  \n\t\na#b\n #x\n\t# y\n",
    # White space around a line is not part of it.
    "padded": b"  ab \t\n\tcd\r\n\x0bef\x0c\n",
    "padded beyond ASCII": b"\xc2\xa0ab\xe3\x80\x80\n",
    "bom crlf": b"\xef\xbb\xbfab\r\ncd",
    "bom comment": b"\xef\xbb\xbf# note\r\nab\r\r\n\r\n",
    "carriage return at the end": b"ab\nc\r",
    # Lines of whitespace as str.strip knows it, beyond ASCII too.
    "unicode blanks": b"\x0b\x0c\x1c\x1d\x1e\x1f\n\xc2\x85\xc2\xa0\n\xe3\x80\x80\nab\n",
    "high comment": b"# \xc3\xa9 in a comment\nab\n",
    "empty": b"",
    "bom only": b"\xef\xbb\xbf",
    "newlines only": b"\n\n\n",
    "long line": b"ab" * 40000 + b"\nc\n",
}

UNREADABLE = {
    "above 127": b"ab\n\nabc\xc3\xa9\n",
    "code 128": b"ab\n\xc2\x80\n",
    "euro crlf": b"ab\r\n\xe2\x82\xac\r\n",
    "invalid byte": b"ab\nc\xffd\n",
    "cut short": b"ab\n\xc3",
    "overlong": b"\xc0\x80\n",
    "surrogate": b"ab\xed\xa0\x80\n",
    "past U+10FFFF": b"\xf4\x90\x80\x80\n",
    # Comments are decoded too.
    "invalid comment": b"# \xff\nab\n",
    # Every line is decoded before any symbol is checked.
    "decoding first": b"\xc3\xa9\n\xff\n",
    # A byte order mark past the start is a symbol.
    "later bom": b"ab\n\xef\xbb\xbfcd\n",
    "second bom": b"\xef\xbb\xbf\xef\xbb\xbfab\n",
    # Inside a sequence nothing stands between the symbols.
    "space inside": b"ab\na b\n",
    "tab inside": b"ab\n  a\tb\n",
    "lone carriage return": b"a\rb\n",
    "control character": b"a\x07b\n",
    "delete": b"ab\x7f\n",
    "nul": b"a\x00b\n",
    "white space beyond ASCII inside": b"a\xc2\xa0b\n",
    "a space before a bad byte": b"a b\n\xff\n",
    "missing": None,
    "directory": "directory",
}


def source_file(tmp_path, content):
    path = tmp_path / "data.txt"
    if content == "directory":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    return path


@pytest.mark.parametrize("content", READABLE.values(), ids=READABLE.keys())
def test_from_file_reads_what_read_sequences_reads(tmp_path, content):
    path = source_file(tmp_path, content)
    expected = ["".join(row) for row in read_sequences(path)]
    for source in (path, str(path)):
        database = Database.from_file(source)
        assert list(database) == expected
        assert database.symbol_count == sum(map(len, expected))


# Bytes that exercise every rule: symbols, white space of both kinds, control
# characters, comments, line ends, a byte order mark, and bytes past ASCII.
LINE_BYTES = st.sampled_from(
    [
        *[b"a", b"b", b"#", b" ", b"\t", b"\r", b"\n", b"\x07", b"\x7f", b"\x0b", b"\xef\xbb\xbf"],
        *[b"\xc2\xa0", b"\xe3\x80\x80", b"\xc3\xa9", b"\xff", b"\xc3"],
    ]
)


@settings(max_examples=300, deadline=None)
@given(st.lists(LINE_BYTES, max_size=30).map(b"".join))
def test_from_file_agrees_with_read_sequences_on_any_bytes(tmp_path_factory, content):
    path = tmp_path_factory.mktemp("any") / "data.txt"
    path.write_bytes(content)
    try:
        expected = ["".join(row) for row in read_sequences(path)]
    except InputError as error:
        with pytest.raises(InputError) as raised:
            Database.from_file(path)
        # The other reader's error is the one expected.
        assert str(raised.value) == str(error)  # noqa: PT017
    else:
        database = Database.from_file(path)
        assert list(database) == expected
        text = content.decode("utf-8-sig").split("\n")
        lines = [n for n, line in enumerate(text, 1) if line.strip() and line.strip()[0] != "#"]
        assert [database.origin(i) for i in range(len(database))] == [(str(path), n) for n in lines]


def test_from_files_numbers_across_files_and_tells_each_line(tmp_path):
    paths = [tmp_path / name for name in ("a.txt", "empty.txt", "b b.txt")]
    for path, content in zip(paths, [b"# head\nab\n\n  cd\n", b"", b"ef\n#\ngh"], strict=True):
        path.write_bytes(content)
    database = Database.from_files([paths[0], str(paths[1]), paths[2]])
    names = [str(path) for path in paths]
    assert list(database) == ["ab", "cd", "ef", "gh"]
    assert database.files == names
    where = [(names[0], 2), (names[0], 4), (names[2], 1), (names[2], 3)]
    assert [database.origin(i) for i in range(-4, 4)] == where + where
    assert [database.translated(bytes(range(256))).origin(i) for i in range(4)] == where
    assert Database.from_file(paths[0]).files == names[:1]
    for index in (4, -5):
        with pytest.raises(IndexError):
            database.origin(index)
    from_rows = Database(["ab"])
    assert (from_rows.files, from_rows.origin(0)) == ([], None)


def test_from_files_names_the_file_and_line_refused(tmp_path):
    good, bad = tmp_path / "good.txt", tmp_path / "bad.txt"
    good.write_bytes(b"ab\n")
    bad.write_bytes(b"ab\n\na b\n")
    with pytest.raises(InputError) as raised:
        Database.from_files([good, bad, tmp_path / "missing.txt"])
    assert str(raised.value).startswith(f"{bad}:3: a space in column 2 inside a sequence")
    with pytest.raises(InputError, match=r"missing\.txt: No such file"):
        Database.from_files([good, tmp_path / "missing.txt"])
    with pytest.raises(TypeError, match="not a single str"):
        Database.from_files(str(good))


@pytest.mark.parametrize("content", UNREADABLE.values(), ids=UNREADABLE.keys())
def test_from_file_refuses_what_read_sequences_refuses(tmp_path, content):
    path = source_file(tmp_path, content)
    with pytest.raises(InputError) as expected:
        read_sequences(path)
    for source in (path, str(path)):
        with pytest.raises(InputError) as raised:
            Database.from_file(source)
        assert str(raised.value) == str(expected.value)


CHILD = """
import sys
from quarn_miner import Database, InputError, read_sequences
try:
    if sys.argv[1] == "engine":
        rows = list(Database.from_file("-"))
    else:
        rows = ["".join(row) for row in read_sequences("-")]
except InputError as error:
    print("InputError:", error)
else:
    print(rows)
"""


@pytest.mark.parametrize(
    ("content", "expected"),
    [
        (b"\xef\xbb\xbf# x\r\nab\n\ncd", "['ab', 'cd']"),
        (b"ab\nc\xffd\n", "InputError: <stdin>:2: invalid UTF-8 at byte 2"),
    ],
)
def test_from_file_reads_standard_input(content, expected):
    for reader in ("engine", "read_sequences"):
        child = subprocess.run(
            [sys.executable, "-c", CHILD, reader], input=content, capture_output=True, check=True
        )
        assert child.stdout.decode() == expected + "\n"
