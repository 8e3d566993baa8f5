from typing import Any

import pytest

from quarn_miner import vocabulary
from quarn_miner.vocabulary import Vocabulary, coded_rows


@pytest.mark.parametrize(
    ("rows", "codes", "lengths", "tokens"),
    [
        # Text by code point, whatever its length.
        ([["view", "buy"], ["buy", "B", "é"]], [2, 1, 1, 0, 3], [2, 3], ("B", "buy", "view", "é")),
        # Numbers numerically, not as their digits.
        ([[10, 9], [], [-1, 10]], [2, 1, 0, 2], [2, 0, 2], (-1, 9, 10)),
        # Words of whole numbers by number, then by text; any other word, all by code point.
        ([["9", "10"], ["09", "-1"]], [2, 3, 1, 0], [2, 2], ("-1", "09", "9", "10")),
        ([["9", "10", "x"]], [1, 0, 2], [3], ("10", "9", "x")),
        # A str row is a token a character.
        (["ba", ["ab", "a"]], [2, 0, 1, 0], [2, 2], ("a", "ab", "b")),
        ([], [], [], ()),
    ],
)
def test_codes_follow_the_sorted_order_of_the_tokens(
    rows: list[Any], codes: list[int], lengths: list[int], tokens: tuple[object, ...]
) -> None:
    coded = coded_rows(rows)
    code_view, length_view = memoryview(coded.codes), memoryview(coded.lengths)
    assert (code_view.tolist(), length_view.tolist()) == (codes, lengths)
    assert coded.vocabulary.tokens == tokens
    assert (code_view.itemsize, length_view.itemsize) == (4, 8)
    assert coded.vocabulary.decoded(code_view.tolist()) == tuple(
        token for row in rows for token in row
    )


@pytest.mark.parametrize(
    ("rows", "error", "message"),
    [
        ([["a", "b"], ["c", ""]], ValueError, "row 1, column 2: an empty token"),
        (
            [["a", "b"], ["c", 5]],
            TypeError,
            "row 1, column 2: token 5 is an int, and the first token, 'a' at row 0, column 1, "
            "a str: a vocabulary holds str or int, not both",
        ),
        (
            [[3], "ab"],
            TypeError,
            "row 1, column 1: token 'a' is a str, and the first token, 3 at row 0, column 1, "
            "an int: a vocabulary holds str or int, not both",
        ),
        # A bool is no number here, though Python counts it as one.
        ([[1, True]], TypeError, "row 0, column 2: a token is a str or an int, not bool"),
        ([[1.5]], TypeError, "row 0, column 1: a token is a str or an int, not float"),
        ([["a", None]], TypeError, "row 0, column 2: a token is a str or an int, not NoneType"),
        ([["a", ["b"]]], TypeError, "row 0, column 2: a token is a str or an int, not list"),
        ([["a"], None], TypeError, "row 1: a row is a str or a sequence of tokens, not NoneType"),
        ([b"ab"], TypeError, "row 0: a row is a str or a sequence of tokens, not bytes"),
    ],
)
def test_refused_tokens_name_their_row_and_column(
    rows: list[Any], error: type[Exception], message: str
) -> None:
    with pytest.raises(error) as raised:
        coded_rows(rows)
    assert str(raised.value) == message


def test_a_vocabulary_past_its_size_is_one_error(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(vocabulary, "MAX_TOKENS", 3)
    assert Vocabulary.of([3, 1, 2, 1]).tokens == (1, 2, 3)
    with pytest.raises(ValueError) as raised:
        coded_rows([[1, 2], [3, 4]])
    assert str(raised.value) == "4 distinct tokens, more than the 3 a vocabulary holds"
