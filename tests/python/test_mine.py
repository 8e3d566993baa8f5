import gc
import math

import pytest

import reference
from _quarn_miner import Pattern, PatternMiner
from helpers import (
    EXAMPLE_DATABASE,
    EXAMPLE_PATTERNS,
    PatternFields,
    assert_finishes_in_child,
    example_miner,
    fields,
)
from invariants import check_mined

A, AB, B, BA = EXAMPLE_PATTERNS
INT32_MIN, INT32_MAX = reference.INT32_MIN, reference.INT32_MAX


def mine(
    database=EXAMPLE_DATABASE, alpha=2, min_size=1, max_size=2, duration=2.0, k=10, sort_alpha=True
):
    return PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha).mine(database)


@pytest.mark.parametrize(
    ("k", "sort_alpha", "expected"),
    [
        (10, True, [A, AB, B, BA]),
        (4, True, [A, AB, B, BA]),
        # The end test stops at a, b: its support 2 is below the kept 3.
        (2, True, [A, B]),
        # b ties with a and does not displace it; b, a is not admitted.
        (1, True, [A]),
        (1, False, [A]),
    ],
)
def test_worked_example(k, sort_alpha, expected):
    found = mine(k=k, sort_alpha=sort_alpha)
    assert [fields(p) for p in found] == expected
    assert all(type(p) is Pattern and p.coef == 0.0 for p in found)


def freeze(entry):
    symbols, projection, candidates, support, coef = entry
    return symbols, tuple(sorted(projection.items())), frozenset(candidates), support, coef


def test_worked_example_in_support_order():
    found = [freeze(fields(p)) for p in mine(k=10, sort_alpha=False)]
    assert found[:2] == [freeze(BA), freeze(AB)]
    # a and b tie on support: their order is not fixed.
    assert sorted(found[2:]) == [freeze(A), freeze(B)]
    found = [freeze(fields(p)) for p in mine(k=2, sort_alpha=False)]
    assert sorted(found) == [freeze(A), freeze(B)]


# Searches whose outcome hangs on one rule of the best-first order, whatever
# the order among ties. Duration 1.5 with max_size 3 gives windows of two
# positions after a symbol, every two-symbol pattern support 0 and every
# gap-free three-symbol occurrence support 1.
@pytest.mark.parametrize(
    ("database", "alpha", "min_size", "k", "expected"),
    [
        # Only positions with min_size symbols left seed a pattern: c then
        # seeds 1 sequence, not 4, and is taken after a, c is kept, so none
        # of its extensions is admitted and b, a, c is never reached.
        (["ac", "cb", "c", "b", "bac"], 3, 2, 1, [("ac", 0)]),
        # An extension whose support only equals the weakest kept one is
        # dropped: c, c (support 0) never leads to c, c, c (support 1).
        (["ab", "cccab", "b"], 3, 2, 1, [("ab", 0)]),
        # A front whose support equals the weakest kept one does not end
        # the search: b, b is still taken and gives b, b, a.
        (["ba", "bbaa"], 3, 1, 3, [("a", 2), ("b", 2), ("bba", 1)]),
        # The queue takes b, b (2 sequences, support 0) before a (1 sequence,
        # support 1), so b, b, b fills the second place before a is tried.
        (["bbb", "babb"], 2, 1, 2, [("b", 2), ("bbb", 1)]),
        # a is kept only after its extensions are tested: results still hold
        # fewer than k then, so a, b is admitted and leads to a, b, b.
        (["abb", "bb"], 2, 1, 3, [("a", 1), ("abb", 1), ("b", 2)]),
    ],
)
def test_best_first_order(database, alpha, min_size, k, expected):
    found = mine([list(s) for s in database], alpha, min_size, 3, 1.5, k, True)
    assert [("".join(p.pattern), p.support) for p in found] == expected


@pytest.mark.parametrize("k", [0, -1, -(2**31)])
def test_k_below_one_returns_nothing(k):
    assert mine(k=k) == []
    assert mine(database=[], k=k) == []


@pytest.mark.parametrize(
    ("min_size", "max_size"),
    [(3, 2), (2, 1), (5, 4)],
)
def test_min_size_above_max_size_returns_nothing(min_size, max_size):
    database = [list("abab"), list("abba"), list("baab")]
    assert mine(database, min_size=min_size, max_size=max_size) == []


@pytest.mark.parametrize(
    ("k", "expected"),
    [
        (2, {("a", 3), ("b", 2)}),
        (3, {("a", 3), ("b", 2), ("c", 1)}),
        (10, {("a", 3), ("b", 2), ("c", 1), ("d", 0)}),
    ],
)
def test_max_size_one_returns_the_best_seeds(k, expected):
    database = [list("abc"), list("ab"), list("a")]
    found = mine(database, alpha=4, max_size=1, duration=2.0, k=k, sort_alpha=False)
    assert {("".join(p.pattern), p.support) for p in found} == expected
    # Seeds still carry their candidates: with max_span 2 the next position.
    by_symbol = {p.pattern[0]: p for p in found}
    assert by_symbol["a"].candidates == {"b"}
    assert by_symbol["b"].candidates == {"c"}
    assert [p.support for p in found] == sorted(p.support for p in found)


@pytest.mark.parametrize("database", [[], [[]], [[], ()]])
def test_empty_database_returns_every_seed_with_support_zero(database):
    found = mine(database, alpha=3, k=5)
    assert [fields(p) for p in found] == [
        PatternFields("a", {}, set(), 0),
        PatternFields("b", {}, set(), 0),
        PatternFields("c", {}, set(), 0),
    ]


@pytest.mark.parametrize("alpha", [0, -1])
def test_no_alphabet_returns_nothing(alpha):
    assert mine(alpha=alpha) == []


def test_high_bytes_sort_before_the_alphabet():
    # é reads as -23, so a, é sorts before a, b.
    database = [["a", "é"], ["a", "b"]]
    found = mine(database, k=10)
    assert [fields(p) for p in found] == [
        PatternFields("a", {0: (0, 1), 1: (0, 1)}, {"é", "b"}, 2),
        PatternFields("aé", {0: (0, 2)}, set(), 1),
        PatternFields("ab", {1: (0, 2)}, set(), 1),
        PatternFields("b", {1: (1, 2)}, set(), 1),
    ]


def test_duration_one_counts_no_extension():
    # The threshold (duration - 1) * len is 0, so extensions keep entries but no support.
    found = mine(duration=1.0, k=10)
    assert {("".join(p.pattern), p.support) for p in found} == {
        ("a", 3),
        ("b", 3),
        ("ab", 0),
        ("ba", 0),
    }
    by_symbols = {"".join(p.pattern): p for p in found}
    assert by_symbols["ab"].projection == {0: (0, 2), 1: (0, 2)}


def test_returned_patterns_are_independent():
    m = example_miner()
    first = m.mine(EXAMPLE_DATABASE)
    second = m.mine(EXAMPLE_DATABASE)
    assert not {id(p) for p in first} & {id(p) for p in second}
    assert [fields(p) for p in first] == [fields(p) for p in second] == [A, AB, B, BA]

    first[0].support = 99
    first[0].coef = 1.5
    first[0].pattern = ["z"]
    assert fields(second[0]) == A
    assert second[0].coef == 0.0
    assert [fields(p) for p in m.mine(EXAMPLE_DATABASE)] == [A, AB, B, BA]

    # A call on another database, and losing the miner, leave earlier results alone.
    m.mine([["b", "b"]])
    del m
    gc.collect()
    assert [fields(p) for p in second] == [A, AB, B, BA]


def test_each_call_starts_from_an_empty_search():
    m = example_miner(k=2)
    # The end test leaves a, b and b, a queued; the next search must not see them.
    assert [fields(p) for p in m.mine(EXAMPLE_DATABASE)] == [A, B]
    assert [fields(p) for p in m.mine([["c"]])] == [
        PatternFields("a", {}, set(), 0),
        PatternFields("b", {}, set(), 0),
    ]
    assert [fields(p) for p in m.mine(EXAMPLE_DATABASE)] == [A, B]


def test_database_is_read_afresh_on_every_call():
    database = [list(sequence) for sequence in EXAMPLE_DATABASE]
    m = example_miner()
    assert [fields(p) for p in m.mine(database)] == [A, AB, B, BA]
    database[2][:] = ["a", "b"]
    found = map(fields, m.mine(database))
    assert [(f.symbols, f.support) for f in found] == [("a", 3), ("ab", 3), ("b", 3)]


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((), {"database": EXAMPLE_DATABASE}),
        ((EXAMPLE_DATABASE,), {"extra": 1}),
        ((), {}),
        ((EXAMPLE_DATABASE, EXAMPLE_DATABASE), {}),
    ],
)
def test_mine_takes_one_positional_argument(args, kwargs):
    m = example_miner()
    with pytest.raises(TypeError):
        m.mine(*args, **kwargs)


@pytest.mark.parametrize(
    ("database", "error"),
    [
        (["ab"], TypeError),
        (iter([["a"]]), TypeError),
        ([["a", 1]], TypeError),
        ([["a", "ab"]], ValueError),
        ([["a", None]], ValueError),
    ],
)
def test_mine_refuses_databases_it_cannot_convert(database, error):
    with pytest.raises(error):
        mine(database)


# Extreme settings: each search runs in a child first, so that one that would
# never end fails at the timeout.

# Every alphabet code 97..127 and some beyond it.
EVERY_CODE = [[chr(c) for c in range(96, 129)], list("{a\x7fz"), ["é", "a"], []]
SMALL = [list("abc"), list("abd"), list("ca")]


def seeds(database, settings_):
    """The one-symbol patterns of the alphabet, without candidates: what a
    search that extends nothing keeps."""
    model = reference.Settings(*settings_)
    found = []
    for symbol in reference.alphabet(model.alpha):
        projection = reference.first_occurrences(database, reference.code(symbol), model)
        found.append(PatternFields(symbol, projection, set(), len(projection)))
    return found


def mine_extreme(settings_, database):
    """The miner and what it found, checked against what every result satisfies."""
    assert_finishes_in_child(settings_, ["mine"], database)
    miner = PatternMiner(*settings_)
    found = miner.mine(database)
    alpha, min_size, _, _, k, _ = settings_
    check_mined(database, found, k, min_size=max(min_size, 1), alpha=alpha)
    return miner, found


@pytest.mark.parametrize(
    ("settings_", "database"),
    [
        # The alphabet stops at code 127: 31 seeds, none beyond. max_span 1
        # leaves no window, so no seed has candidates.
        ((INT32_MAX, 1, 1, 1.0, INT32_MAX, True), EVERY_CODE),
        ((32, 1, 1, 1.0, 1000, True), EVERY_CODE),
        # max_size 0 extends nothing and its max_span 0 leaves no window.
        ((4, 1, 0, 2.0, INT32_MAX, True), SMALL),
        # max_span trunc(-1 * 2.0) = -2: every window is empty.
        ((4, 1, -1, 2.0, INT32_MAX, True), SMALL),
        ((4, 1, INT32_MIN, 2.0, INT32_MAX, True), SMALL),
        # NaN gives max_span 0: seeds only.
        ((4, 1, 3, math.nan, INT32_MAX, True), SMALL),
    ],
)
def test_extreme_settings_that_keep_only_the_seeds(settings_, database):
    _, found = mine_extreme(settings_, database)
    assert [fields(p) for p in found] == seeds(database, settings_)


@pytest.mark.parametrize(
    "settings_",
    [
        # A negative min_size keeps nothing and lets no position qualify.
        (4, -1, 3, 2.0, INT32_MAX, True),
        (4, INT32_MIN, INT32_MAX, math.inf, INT32_MAX, True),
        # A min_size beyond every length keeps nothing, whatever max_size allows.
        (4, INT32_MAX, INT32_MAX, 1e300, INT32_MAX, False),
        # max_span trunc(-5 * 2.0) = -10: nothing grows to min_size 5.
        (4, 5, -5, 2.0, INT32_MAX, True),
        (INT32_MIN, 1, 3, 2.0, 10, True),
    ],
)
def test_extreme_settings_that_keep_nothing(settings_):
    _, found = mine_extreme(settings_, SMALL)
    assert found == []


def test_k_far_above_the_search_space_returns_all_of_it():
    settings_ = (INT32_MAX, 1, 2, 2.0, INT32_MAX, True)
    _, found = mine_extreme(settings_, EXAMPLE_DATABASE)
    # The example's patterns, then the 29 seeds that occur nowhere.
    nowhere = seeds([], settings_)[2:]
    assert [fields(p) for p in found] == [*EXAMPLE_PATTERNS, *nowhere]


@pytest.mark.parametrize(
    "settings_",
    [
        # max_size * duration past the int32 range: the window limits saturate
        # and are the implementation's choice; only plausibility is defined.
        (INT32_MAX, 1, INT32_MAX, math.inf, INT32_MAX, True),
        (INT32_MAX, 1, INT32_MAX, 1e300, INT32_MAX, False),
        (INT32_MAX, 0, 1000, 1e300, INT32_MAX, True),
        (INT32_MAX, 1, 3, -math.inf, INT32_MAX, True),
        (INT32_MAX, 1, -1, -1e300, INT32_MAX, False),
        (INT32_MAX, 0, INT32_MIN, -math.inf, INT32_MAX, True),
        (4, 1, INT32_MAX, 2.0, 1, False),
    ],
)
def test_saturated_window_limits_give_plausible_results(settings_):
    database = [*SMALL, list("abcabca"), list("{a\x7f")]
    miner, found = mine_extreme(settings_, database)
    if settings_[4] == INT32_MAX:
        # No end test fires, so every seed is taken and kept; a seed's
        # projection and support do not depend on the window limits.
        got = sorted((q.symbols, q.projection, q.support) for q in map(fields, found))
        expected = [(s.symbols, s.projection, s.support) for s in seeds(database, settings_)]
        assert [entry for entry in got if len(entry[0]) == 1] == expected
    # The same search twice gives the same answer.
    again = miner.mine(database)
    assert [fields(p) for p in again] == [fields(p) for p in found]
