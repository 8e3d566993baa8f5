"""The engine's databases of a vocabulary's codes: made from buffers or read
from files of tokens, refusing bad input clearly, and mined and located
exactly as the same rows of letters are."""

import random
from array import array
from typing import cast

import numpy
import pytest

from quarn_miner import MineSettings, _engine

CODES_LIMIT = 2**24
type CodePatterns = list[tuple[tuple[int, ...], int, _engine.Occurrences, tuple[int, ...]]]
type LetterPatterns = list[tuple[str, int, _engine.Occurrences, str]]


def mined_letters(
    database: _engine.Database, settings: MineSettings, exact: bool
) -> LetterPatterns:
    return cast(LetterPatterns, _engine.mine(database, settings, exact=exact, threads=3))


def mined_codes(database: _engine.Database, settings: MineSettings, exact: bool) -> CodePatterns:
    return cast(CodePatterns, _engine.mine(database, settings, exact=exact, threads=3))


def from_rows(rows: list[list[int]], vocabulary_size: int) -> _engine.Database:
    codes = array("I", [code for row in rows for code in row])
    return _engine.Database.from_codes(codes, array("q", map(len, rows)), vocabulary_size)


def test_from_codes_holds_its_rows_as_tuples_of_codes() -> None:
    database = _engine.Database.from_codes(
        numpy.array([3, 0, 2, 70_000], dtype=numpy.uint32),
        numpy.array([2, 0, 2], dtype=numpy.int64),
        70_001,
    )
    assert len(database) == 3
    assert database[0] == (3, 0)
    assert database[-1] == (2, 70_000)
    assert list(database) == [(3, 0), (), (2, 70_000)]
    assert database.symbol_count == 4
    assert database.vocabulary_size == 70_001
    assert database.files == []
    assert database.origin(0) is None
    assert repr(database) == "Database(3 sequences, 4 symbols of 70001 codes)"
    assert _engine.Database(["ab"]).vocabulary_size == 0


@pytest.mark.parametrize(
    ("make", "holds_codes"),
    [
        (lambda: from_rows([[3, 0]], 4), True),
        (lambda: from_rows([], 0), True),
        (lambda: from_rows([[]], 0).recoded(array("I")), True),
        (lambda: read_tokens(b"# nothing\n")[0], True),
        (lambda: _engine.Database(["ab"]), False),
        (lambda: _engine.Database([]), False),
    ],
)
def test_a_database_tells_codes_from_letters_even_with_no_vocabulary(
    make: object, holds_codes: bool
) -> None:
    assert make().holds_codes is holds_codes  # type: ignore[operator]


def test_from_codes_makes_an_instance_of_the_class_it_is_called_on() -> None:
    class Subclass(_engine.Database):
        pass

    made = Subclass.from_codes(array("I", [1]), array("q", [1]), 2)
    assert type(made) is Subclass
    assert type(made.recoded(array("I", [0, 5]))) is Subclass


@pytest.mark.parametrize(
    ("codes", "lengths", "vocabulary_size", "message"),
    [
        (array("i", [1]), array("q", [1]), 2, "codes must be a one-dimensional"),
        (array("I", [1]), array("i", [1]), 2, "lengths must be a one-dimensional"),
        (numpy.zeros((1, 1), numpy.uint32), array("q", [1]), 2, "codes must be a one-dimensional"),
        (array("I", [1, 2]), array("q", [3, -1]), 3, "lengths must not be negative"),
        (array("I", [1, 2]), array("q", [1]), 3, "lengths add up to 1, not to the 2 codes"),
        # Two lengths whose sum wraps past 64 bits to the number of codes.
        (array("I", []), array("q", [2**63 - 1, 2**63 - 1, 2]), 2, "more than the 0 codes"),
        (array("I", [1, 2]), array("q", [2]), 2, "codes must be below vocabulary_size 2, not 2"),
        (array("I", []), array("q", []), -1, "vocabulary_size must be from 0 to 16777216"),
        (array("I", []), array("q", []), CODES_LIMIT + 1, "vocabulary_size must be from 0 to"),
    ],
)
def test_from_codes_refuses_bad_input_clearly(
    codes: object, lengths: object, vocabulary_size: int, message: str
) -> None:
    with pytest.raises(ValueError, match=message):
        _engine.Database.from_codes(codes, lengths, vocabulary_size)  # type: ignore[arg-type]


def test_from_codes_takes_the_largest_vocabulary_and_no_larger() -> None:
    database = from_rows([[CODES_LIMIT - 1]], CODES_LIMIT)
    assert database[0] == (CODES_LIMIT - 1,)


def read_tokens(*texts: bytes) -> tuple[_engine.Database, bytes]:
    read = _engine.read_token_files(
        _engine.Database, [(f"f{i}.tok", text) for i, text in enumerate(texts)]
    )
    assert isinstance(read[0], _engine.Database)
    return read  # type: ignore[return-value]


def test_token_files_follow_the_line_rules_of_letter_files_but_comments() -> None:
    database, vocabulary = read_tokens(
        b"\xef\xbb\xbfopen read\tclose\r\n\n   \nread  read\n",
        b"caf\xc3\xa9 open\n  #tag\nZ\x0bZ\x0c\n",
    )
    assert vocabulary == b"#tag\nZ\ncaf\xc3\xa9\nclose\nopen\nread"
    assert list(database) == [(4, 5, 3), (5, 5), (2, 4), (0,), (1, 1)]
    assert database.files == ["f0.tok", "f1.tok"]
    assert [database.origin(i) for i in range(5)] == [
        ("f0.tok", 1),
        ("f0.tok", 4),
        ("f1.tok", 1),
        ("f1.tok", 2),
        ("f1.tok", 3),
    ]
    assert database.vocabulary_size == 6


def test_token_files_refuse_the_first_line_that_is_not_utf8() -> None:
    read = _engine.read_token_files(
        _engine.Database, [("good.tok", b"a b\n"), ("bad.tok", b"a\n# \xff\nb \xc3\n")]
    )
    assert read == ("bad.tok", 2, b"# \xff")


def test_token_files_of_no_words_give_an_empty_vocabulary() -> None:
    database, vocabulary = read_tokens(b"\n \t\r\n")
    assert (len(database), vocabulary, database.vocabulary_size) == (0, b"", 0)


# Words that sort apart bytewise and by code point alike: a prefix, a NUL,
# capitals, bytes past ASCII.
WORDS = [b"a", b"ab", b"abc", b"b", b"Z", b"\x00x", b"\x7f", b"caf\xc3\xa9", b"\xf0\x9f\x99\x82"]


@pytest.mark.parametrize("seed", range(8))
def test_merged_vocabularies_code_each_word_by_its_place_in_the_sorted_union(seed: int) -> None:
    draw = random.Random(seed)
    parts = [
        sorted(draw.sample(WORDS, draw.randint(0, len(WORDS)))) for _ in range(draw.randint(0, 4))
    ]
    union = sorted(set().union(*parts))
    merged = _engine.merged_vocabularies([b"\n".join(part) for part in parts])
    assert merged is not None
    words, tables = merged
    assert words == b"\n".join(union)
    assert [list(array("I", table)) for table in tables] == [
        [union.index(word) for word in part] for part in parts
    ]


@pytest.mark.parametrize(
    ("vocabularies", "error", "message"),
    [
        ([b"a", b"b\na"], ValueError, "vocabulary 1 must list .* word 1 is out of order"),
        ([b"a\na"], ValueError, "vocabulary 0 must list .* word 1 is out of order"),
        ([b"a\n"], ValueError, "word 1 is empty"),
        ([b"\n"], ValueError, "word 0 is empty"),
        (["a"], TypeError, "incompatible function arguments"),
    ],
)
def test_merged_vocabularies_refuse_what_is_no_sorted_vocabulary(
    vocabularies: list[bytes], error: type[Exception], message: str
) -> None:
    with pytest.raises(error, match=message):
        _engine.merged_vocabularies(vocabularies)


@pytest.mark.parametrize(
    "call",
    [
        lambda database: database.translated(bytes(256)),
        lambda database: database.distinct_symbols,
    ],
)
def test_operations_on_letters_refuse_a_database_of_codes(call: object) -> None:
    with pytest.raises(ValueError, match="database of letters"):
        call(from_rows([[0]], 1))  # type: ignore[operator]


def test_recoded_replaces_every_code_through_the_table() -> None:
    database = from_rows([[0, 1, 2], [2]], 3)
    recoded = database.recoded(array("I", [70_000, 4, 0]))
    assert list(recoded) == [(70_000, 4, 0), (0,)]
    assert recoded.vocabulary_size == 70_001
    # A merged vocabulary's size, so that every part of it holds codes of
    # one width.
    widened = database.recoded(array("I", [2, 4, 0]), vocabulary_size=70_000)
    assert (list(widened), widened.vocabulary_size) == ([(2, 4, 0), (0,)], 70_000)
    assert database.recoded(array("I", [2, 4, 0]), vocabulary_size=3).vocabulary_size == 5
    with pytest.raises(ValueError, match="vocabulary_size must be from 0 to 16777216"):
        database.recoded(array("I", [2, 4, 0]), vocabulary_size=CODES_LIMIT + 1)


@pytest.mark.parametrize(
    ("table", "message"),
    [
        (array("I", [0, 1]), "one code for each of the 3 codes"),
        (array("I", [0, 1, CODES_LIMIT]), "codes must be below 16777216"),
        (array("q", [0, 1, 2]), "table must be a one-dimensional"),
    ],
)
def test_recoded_refuses_a_bad_table(table: array[int], message: str) -> None:
    with pytest.raises(ValueError, match=message):
        from_rows([[0, 1, 2]], 3).recoded(table)
    with pytest.raises(ValueError, match="not one of letters"):
        _engine.Database(["a"]).recoded(array("I", [0]))


def letter_rows(seed: int, letters: int) -> list[str]:
    generator = random.Random(seed)
    return [
        "".join(generator.choice("abcdefgh"[:letters]) for _ in range(generator.randint(0, 12)))
        for _ in range(generator.randint(1, 30))
    ]


def as_codes(rows: list[str]) -> _engine.Database:
    return from_rows([[ord(c) - ord("a") for c in row] for row in rows], 8)


SETTINGS = [
    dict(alpha=3, min_size=1, max_size=4, duration=2.0, k=10),
    dict(alpha=8, min_size=2, max_size=3, duration=1.5, k=5, sort_alpha=True),
    dict(alpha=5, min_size=1, max_size=6, duration=3.0, k=40),
]


@pytest.mark.parametrize("options", SETTINGS)
@pytest.mark.parametrize("exact", [True, False])
@pytest.mark.parametrize("seed", range(6))
def test_codes_mine_as_the_same_rows_of_letters(
    options: dict[str, float], exact: bool, seed: int
) -> None:
    rows = letter_rows(seed, 1 + seed % 6)
    settings = MineSettings(**options)  # type: ignore[arg-type]
    if not exact:
        # The best-first search over codes seeds only the codes the rows
        # hold, over letters every letter of the alphabet: they agree where
        # the rows hold the whole alphabet, as letters read as tokens do.
        rows.append("abcdefgh"[: settings.alpha])
    letters = mined_letters(_engine.Database(rows), settings, exact)
    # Candidates too, a code for each letter, in code order.
    assert [
        (
            tuple(ord(c) - ord("a") for c in symbols),
            support,
            projection,
            tuple(ord(c) - ord("a") for c in candidates),
        )
        for symbols, support, projection, candidates in letters
    ] == mined_codes(as_codes(rows), settings, exact)


@pytest.mark.parametrize("seed", range(6))
def test_codes_locate_as_the_same_rows_of_letters(seed: int) -> None:
    rows = letter_rows(seed, 4)
    pattern = rows[0][:3]
    codes = [ord(c) - ord("a") for c in pattern]
    letters = _engine.Database(rows)
    gaps = _engine.project(letters, pattern.encode(), duration=2.0, threads=1)
    distance = _engine.project_soft(letters, pattern.encode(), tolerance=0.6, threads=1)
    for database, symbols in ((letters, pattern.encode()), (as_codes(rows), codes)):
        assert _engine.project(database, symbols, duration=2.0, threads=2) == gaps
        assert _engine.project_soft(database, symbols, tolerance=0.6, threads=2) == distance
    as_array = array("I", codes)
    assert _engine.project(as_codes(rows), as_array, duration=2.0, threads=1) == _engine.project(
        as_codes(rows), codes, duration=2.0, threads=1
    )


def test_tokens_mine_as_letters_in_the_order_of_their_words() -> None:
    text = b"open read close\nopen read read close\nopen close\nread open\n"
    database, joined = read_tokens(text)
    vocabulary = joined.split(b"\n")
    letter_of = {word: chr(ord("a") + code) for code, word in enumerate(vocabulary)}
    letters = ["".join(letter_of[word] for word in line.split()) for line in text.splitlines()]
    settings = MineSettings(alpha=len(vocabulary), min_size=1, max_size=3, duration=2.0, k=6)
    for exact in (True, False):
        expected = mined_letters(_engine.Database(letters), settings, exact)
        assert [
            (
                "".join(letter_of[vocabulary[c]] for c in codes),
                support,
                projection,
                "".join(letter_of[vocabulary[c]] for c in candidates),
            )
            for codes, support, projection, candidates in mined_codes(database, settings, exact)
        ] == expected


def test_codes_refuse_what_they_cannot_take() -> None:
    database = from_rows([[0, 1]], 2)
    with pytest.raises(ValueError, match="alpha must be at most 16777216"):
        _engine.mine(
            database,
            MineSettings(alpha=CODES_LIMIT + 1, min_size=1, max_size=2, duration=2.0, k=1),
            exact=True,
            threads=1,
        )
    with pytest.raises(ValueError, match="below vocabulary_size 2, not 2"):
        _engine.project(database, [0, 2], duration=2.0, threads=1)
    with pytest.raises(ValueError, match="not -1"):
        _engine.project_soft(database, [-1], tolerance=1.0, threads=1)
    with pytest.raises(TypeError, match="pattern must be bytes on a database of letters"):
        _engine.project(_engine.Database(["ab"]), [0], duration=2.0, threads=1)
