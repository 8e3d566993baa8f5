"""The engine on databases of tokens: the exact search gives the reference
top k over the tokens' codes, the best-first search finds what the
reference's space holds, and letters taken as tokens give the letters'
answer, for vocabularies of one token to thousands."""

import random
from functools import partial

import pytest
from hypothesis import assume, given, settings
from hypothesis import strategies as st

import reference
from quarn_miner import Database, MineSettings, mine, project, project_soft
from quarn_miner.results import MinedPattern, pattern_text
from quarn_miner.symbols import SymbolMap
from strategies import databases

EXAMPLES = settings(max_examples=120, deadline=None)

# Tokens of each kind whose sorted order is the order of their codes.
TOKEN_KINDS = {
    "words": lambda code: f"w{code:05d}",
    "numbers": lambda code: 7 * code - 50,
}


@st.composite
def token_databases(draw: st.DrawFn) -> tuple[list[list[int]], int]:
    """Rows of codes 0 to size - 1, mostly of the first few so that
    patterns recur, and the vocabulary's size: one row may hold every
    code, so that vocabularies reach thousands."""
    size = draw(st.sampled_from([1, 2, 3, 5, 12, 40, 300, 3000]))
    common = st.integers(0, min(size, 4) - 1)
    symbol = st.one_of(common, common, st.integers(0, size - 1))
    rows = draw(st.lists(st.lists(symbol, min_size=1, max_size=8), min_size=1, max_size=6))
    if draw(st.booleans()):
        every = list(range(size))
        random.Random(draw(st.integers(0, 99))).shuffle(every)
        rows.append(every)
    # The codes of a vocabulary are those its rows hold.
    held = sorted({code for row in rows for code in row})
    rank = {code: index for index, code in enumerate(held)}
    return [[rank[code] for code in row] for row in rows], len(held)


@st.composite
def token_settings(draw: st.DrawFn, size: int) -> reference.Settings:
    min_size = draw(st.integers(1, 3))
    return reference.Settings(
        alpha=draw(st.one_of(st.integers(1, min(size, 6)), st.just(size))),
        min_size=min_size,
        max_size=draw(st.integers(min_size, 4)),
        duration=draw(st.sampled_from([1.0, 1.5, 2.0, 2.5, 3.0])),
        k=draw(st.integers(1, 16)),
        sort_alpha=draw(st.booleans()),
    )


def as_tokens(rows: list[list[int]], kind: str) -> list[list[str | int]]:
    return [[TOKEN_KINDS[kind](code) for code in row] for row in rows]


def found_codes(found: list[MinedPattern], kind: str, size: int) -> list[tuple[object, ...]]:
    """What a search found, its tokens back as codes."""
    code_of = {TOKEN_KINDS[kind](code): code for code in range(size)}
    return [
        (tuple(code_of[token] for token in p.pattern), dict(p.projection), p.support) for p in found
    ]


@EXAMPLES
@given(st.data(), token_databases(), st.sampled_from(sorted(TOKEN_KINDS)))
def test_exact_search_is_the_reference_top_k_over_codes(data, coded, kind):
    rows, size = coded
    s = data.draw(token_settings(size))
    database = Database(as_tokens(rows, kind))
    assert database.vocabulary == tuple(TOKEN_KINDS[kind](code) for code in range(size))
    found = mine(database, **s.options())
    expected = reference.top_k(rows, s, seeds=range(s.alpha))
    assert found_codes(found, kind, size) == [
        (entry.symbols, entry.projection, entry.support) for entry in expected
    ]


@EXAMPLES
@given(st.data(), token_databases())
def test_best_first_finds_what_the_reference_space_holds(data, coded):
    rows, size = coded
    s = data.draw(token_settings(size))
    found = mine(Database(as_tokens(rows, "words")), **s.options(), exact=False)
    space = reference.search_space(rows, s, seeds=range(s.alpha))
    assert len(found) <= s.k
    for symbols, projection, support in found_codes(found, "words", size):
        assert space[symbols][:2] == (projection, support)
        assert len(symbols) >= s.min_size


@EXAMPLES
@given(databases(st.sampled_from(list("abcdefg"))), st.data())
def test_letters_taken_as_tokens_give_the_letters_answer(rows, data):
    letters = sorted({symbol for row in rows for symbol in row})
    # Without symbols the letters still seed a, which no vocabulary holds.
    assume(letters)
    # The letters from a, so that the first alpha tokens are the first alpha
    # letters.
    rows = [[chr(ord("a") + letters.index(symbol)) for symbol in row] for row in rows]
    s = data.draw(token_settings(len(letters)))
    exact = data.draw(st.booleans())
    as_letters = mine(rows, **s.options(), exact=exact)
    as_tokens = mine(Database(rows, tokens=True), **s.options(), exact=exact)
    assert [("".join(p.pattern), p.projection, p.support) for p in as_letters] == [
        ("".join(p.pattern), dict(p.projection), p.support) for p in as_tokens
    ]
    if rows and rows[0]:
        pattern = rows[0][:3]
        assert project(rows, "".join(pattern), duration=2.0) == project(
            Database(rows, tokens=True), pattern, duration=2.0
        )
        assert project_soft(rows, "".join(pattern), tolerance=1.5) == project_soft(
            Database(rows, tokens=True), pattern, tolerance=1.5
        )


@EXAMPLES
@given(token_databases(), st.sampled_from(sorted(TOKEN_KINDS)), st.data())
def test_locating_tokens_is_the_reference_over_codes(coded, kind, data):
    rows, size = coded
    database = Database(as_tokens(rows, kind))
    pattern = data.draw(st.lists(st.integers(0, size - 1), min_size=1, max_size=4))
    tokens = tuple(TOKEN_KINDS[kind](code) for code in pattern)
    duration = data.draw(st.sampled_from([1.0, 1.5, 2.0, 3.0]))
    tolerance = data.draw(st.sampled_from([0.5, 1.0, 2.0, 40.0]))
    assert project(database, tokens, duration=duration) == reference.project(
        rows, pattern, duration
    )
    assert project_soft(database, tokens, tolerance=tolerance) == reference.project_soft(
        rows, pattern, tolerance
    )


def test_alpha_defaults_to_the_vocabulary_and_goes_no_further():
    database = Database([["login", "view", "buy"], ["login", "buy"], ["view", "login"]])
    settings = {"min_size": 1, "max_size": 2, "duration": 2.0, "k": 50}
    whole = mine(database, **settings)
    assert {p.pattern for p in whole} >= {("buy",), ("login",), ("view",), ("login", "buy")}
    assert whole == mine(database, **settings, alpha=3)
    # The first token in sorted order alone starts a pattern.
    assert {p.pattern[0] for p in mine(database, **settings, alpha=1)} == {"buy"}
    with pytest.raises(ValueError) as raised:
        mine(database, **settings, alpha=4)
    assert str(raised.value) == (
        "alpha must be from 1 to 3, not 4: the database's vocabulary holds 3 tokens"
    )
    with pytest.raises(ValueError, match="alpha must be from 1 to 3, not 4"):
        mine(database, settings=MineSettings(alpha=4))


TOKENS = Database([["open", "read", "close"], ["Page View", "Add to Cart", "open"]])
NUMBERS = Database([[1, 2, 3], [3, 1]])


@pytest.mark.parametrize(
    ("database", "pattern", "found"),
    [
        (TOKENS, "open", {0: (0, 1), 1: (2, 3)}),
        (TOKENS, " open\tread ", {0: (0, 2)}),
        (TOKENS, "'Page View' \"Add to Cart\"", {1: (0, 2)}),
        (TOKENS, ("Page View", "Add to Cart"), {1: (0, 2)}),
        # A pattern goes back in as a result prints it.
        (TOKENS, pattern_text(("Page View", "Add to Cart")), {1: (0, 2)}),
        # An int vocabulary takes the whole numbers of a str as ints.
        (NUMBERS, "3 1", {1: (0, 2)}),
        (NUMBERS, "+3 01", {1: (0, 2)}),
    ],
)
def test_a_str_pattern_of_tokens_is_its_words(database, pattern, found):
    assert project(database, pattern, duration=2.0) == found
    assert project_soft(database, pattern, tolerance=0.1) == found


@pytest.mark.parametrize(
    ("database", "pattern", "error", "message"),
    [
        (
            TOKENS,
            ("open", "nope"),
            ValueError,
            "token 'nope' of the pattern is not in the database's vocabulary",
        ),
        (
            TOKENS,
            "open nope",
            ValueError,
            "token 'nope' of the pattern is not in the database's vocabulary",
        ),
        (TOKENS, "'Page View", ValueError, 'pattern "\'Page View": no closing quotation'),
        (
            NUMBERS,
            "1 x",
            ValueError,
            "token 'x' of the pattern is not in the database's vocabulary",
        ),
        (
            NUMBERS,
            ["1"],
            ValueError,
            "token '1' of the pattern is not in the database's vocabulary",
        ),
        (
            NUMBERS,
            [1, True],
            TypeError,
            "pattern item 1 is True: a token is a str or an int, not bool",
        ),
    ],
)
def test_both_locate_operations_refuse_a_pattern_alike(database, pattern, error, message):
    for locate in (partial(project, duration=2.0), partial(project_soft, tolerance=1.0)):
        with pytest.raises(error) as raised:
            locate(database, pattern)
        assert str(raised.value) == message


def test_mined_patterns_tell_their_candidates_in_the_users_symbols():
    tokens = [["login", "view", "buy"], ["login", "buy"], ["view", "login"]]
    # The same rows as letters, a token's letter its place in sorted order.
    letters = ["bca", "ba", "cb"]
    by_tokens = {p.pattern: p.candidates for p in mine(tokens, min_size=1, max_size=2, k=20)}
    by_letters = {p.pattern: p.candidates for p in mine(letters, min_size=1, max_size=2, k=20)}
    assert by_tokens[("login",)] == frozenset({"buy", "view"})
    assert by_letters["b"] == frozenset("ac")
    token_of = dict(zip("abc", ["buy", "login", "view"], strict=True))
    assert by_tokens == {
        tuple(token_of[letter] for letter in pattern): frozenset(map(token_of.get, candidates))
        for pattern, candidates in by_letters.items()
    }
    mapping = SymbolMap("BLV")
    mapped = mine(mapping.database(Database(["LVB", "LB", "VL"])), min_size=1, max_size=1)
    assert {mapping.back(p).pattern: mapping.back(p).candidates for p in mapped}["L"] == {"B", "V"}
