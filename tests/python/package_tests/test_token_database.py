import random
from array import array
from pathlib import Path
from typing import Any

import pandas
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quarn_miner import Database, InputError, _engine, mine, read_sequences
from quarn_miner.database import token_vocabulary
from quarn_miner.vocabulary import Vocabulary


@pytest.mark.parametrize(
    ("rows", "options", "vocabulary", "expected"),
    [
        # Letters stay letters, whatever holds them.
        (["ab", "ba"], {}, ("a", "b"), ["ab", "ba"]),
        ([["a", "b"], ("c",)], {}, ("a", "b", "c"), ["ab", "c"]),
        # One word or number makes a database of tokens; its str rows stay a
        # token a character.
        (
            [["login", "view"], "ab"],
            {},
            ("a", "b", "login", "view"),
            [("login", "view"), ("a", "b")],
        ),
        ([[3, 1], [10], []], {}, (1, 3, 10), [(3, 1), (10,), ()]),
        # Words of whole numbers by number, then by text, as token files code them.
        ([["9", "10"], ["09"]], {}, ("09", "9", "10"), [("9", "10"), ("09",)]),
        ((iter(row) for row in [["x1", "y"]]), {}, ("x1", "y"), [("x1", "y")]),
        (["ab", "b"], {"tokens": True}, ("a", "b"), [("a", "b"), ("b",)]),
        ([], {"tokens": True}, (), []),
    ],
)
def test_rows_make_letters_or_tokens(
    rows: Any, options: dict[str, bool], vocabulary: tuple[object, ...], expected: list[object]
) -> None:
    database = Database(rows, **options)
    assert database.vocabulary == vocabulary
    assert list(database) == expected
    assert [database[i] for i in range(-len(expected), len(expected))] == expected * 2
    assert list(Database(database, **options)) == expected
    assert database.sequence_ids is None


@pytest.mark.parametrize(
    ("rows", "tokens", "error", "message"),
    [
        (
            [["a", "bc"]],
            False,
            ValueError,
            "row 0, column 2: Expected a character, but multi-character string found: tokens=False "
            "takes rows of letters",
        ),
        (
            ["ab", ["open", "read"]],
            False,
            ValueError,
            "row 1, column 1: Expected a character, but multi-character string found: tokens=False "
            "takes rows of letters",
        ),
        (
            [["a"], ("b", 7)],
            False,
            TypeError,
            "row 1, column 2: a symbol must be a one-character str, not int: tokens=False takes "
            "rows of letters",
        ),
        (
            [["a", ""]],
            None,
            ValueError,
            "row 0, column 2: Cannot convert empty string to a character",
        ),
        (["ab"], "yes", TypeError, "tokens must be True, False or None, not 'yes'"),
    ],
)
def test_rows_that_are_no_letters_are_refused_where_they_are(
    rows: list[Any], tokens: Any, error: type[Exception], message: str
) -> None:
    with pytest.raises(error) as raised:
        Database(rows, tokens=tokens)
    assert str(raised.value) == message


@pytest.mark.parametrize("rows", [[], [[]], [["x"], []]])
def test_only_the_package_database_knows_its_tokens_even_with_an_empty_vocabulary(
    rows: list[list[str]],
) -> None:
    database = Database(rows, tokens=True)
    assert token_vocabulary(database) == Vocabulary(database.vocabulary)
    native = _engine.Database.from_codes(
        array("I", [0] * database.symbol_count),
        array("q", map(len, rows)),
        database.vocabulary_size,
    )
    with pytest.raises(TypeError, match=r"a database of tokens is a quarn_miner\.Database"):
        token_vocabulary(native)
    assert token_vocabulary(_engine.Database(["ab"])) is None
    # The tokens are no attribute a user may add or change.
    with pytest.raises(AttributeError):
        database.tokens = ("y",)  # type: ignore[attr-defined]


def test_vocabularies_past_two_bytes_a_symbol() -> None:
    tokens = list(range(70_000))
    random.Random(3).shuffle(tokens)
    database = Database([tokens, [69_999, 0]])
    assert database.vocabulary_size == 70_000
    assert database.vocabulary == tuple(range(70_000))
    assert (list(database[0]), database[1]) == (tokens, (69_999, 0))


def test_lines_of_tokens_from_files(tmp_path: Path) -> None:
    first, second = tmp_path / "a.tok", tmp_path / "b.tok"
    first.write_text("\nopen  read\tclose\n\n  stat é\n")
    second.write_text("open close\n")
    database = Database.from_files([first, second], tokens=True)
    assert database.vocabulary == ("close", "open", "read", "stat", "é")
    assert list(database) == [("open", "read", "close"), ("stat", "é"), ("open", "close")]
    assert [database.origin(i) for i in range(3)] == [
        (str(first), 2),
        (str(first), 4),
        (str(second), 1),
    ]
    assert list(Database.from_file(second, tokens=True)) == [("open", "close")]
    # Without tokens the lines are letters, as ever.
    with pytest.raises(InputError, match="a space in column 5 inside a sequence"):
        Database.from_file(first)


@pytest.mark.parametrize(
    ("text", "vocabulary", "rows"),
    [
        # A # opens no comment: a hashtag is a word.
        (
            "#python #rust\n# not a comment\n",
            ("#", "#python", "#rust", "a", "comment", "not"),
            [("#python", "#rust"), ("#", "not", "a", "comment")],
        ),
        # Whole numbers by number, then by text.
        ("9 9 2\n1 1 10\n", ("1", "2", "9", "10"), [("9", "9", "2"), ("1", "1", "10")]),
        (
            "09 9 -3\n+3 -0 0\n",
            ("-3", "-0", "0", "+3", "09", "9"),
            [("09", "9", "-3"), ("+3", "-0", "0")],
        ),
        # One word that is no number: all by code point.
        ("9 10\nx\n", ("10", "9", "x"), [("9", "10"), ("x",)]),
    ],
)
def test_lines_of_tokens_keep_every_word_as_written(
    tmp_path: Path, text: str, vocabulary: tuple[str, ...], rows: list[tuple[str, ...]]
) -> None:
    path = tmp_path / "words.tok"
    path.write_text(text)
    database = Database.from_file(path, tokens=True)
    assert (database.vocabulary, list(database)) == (vocabulary, rows)


def test_a_refused_line_of_tokens_is_told_as_the_readers_tell_it(tmp_path: Path) -> None:
    path = tmp_path / "bad.tok"
    path.write_bytes(b"open read\nclose \xff\n")
    with pytest.raises(InputError) as expected:
        read_sequences(path)
    with pytest.raises(InputError) as raised:
        Database.from_file(path, tokens=True)
    assert str(raised.value) == str(expected.value)


WORDS = st.sampled_from(["open", "read", "close", "stat", "seek", "write"])


@settings(max_examples=40, deadline=None)
@given(st.lists(st.lists(WORDS, min_size=1, max_size=8), min_size=1, max_size=8), st.randoms())
def test_a_shuffled_event_table_gives_what_its_lines_give(
    tmp_path_factory: pytest.TempPathFactory, sequences: list[list[str]], shuffle: random.Random
) -> None:
    folder = tmp_path_factory.mktemp("table")
    lines = folder / "calls.tok"
    lines.write_text("".join(" ".join(words) + "\n" for words in sequences))
    rows = [
        (f"id{number}", time, word)
        for number, words in enumerate(sequences)
        for time, word in enumerate(words)
    ]
    shuffle.shuffle(rows)
    table = pandas.DataFrame(rows, columns=["session", "time", "call"])
    # Ids in the order they first appear in the shuffled table.
    ids = list(dict.fromkeys(row[0] for row in rows))
    order = [int(name.removeprefix("id")) for name in ids]
    from_lines = Database.from_file(lines, tokens=True)
    from_table = Database.from_table(table, sequence="session", order="time", event="call")
    assert from_table.sequence_ids == tuple(ids)
    assert list(from_table) == [from_lines[number] for number in order]

    def search(database: Database) -> list[Any]:
        return mine(database, min_size=1, max_size=3, duration=2.0, k=20)

    renumbered = {number: index for index, number in enumerate(order)}
    assert [
        (p.pattern, p.support, {renumbered[s]: place for s, place in p.projection.items()})
        for p in search(from_lines)
    ] == [(p.pattern, p.support, dict(p.projection)) for p in search(from_table)]
