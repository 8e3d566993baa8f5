import gc

import pytest

from _quarn_miner import Pattern, PatternMiner

# Three sequences; with max_size 2 and duration 2.0 the windows span 4 and
# allow 2 gaps. The seeds a and b occur in all three sequences.
DATABASE = [("a", "b"), ("a", "b"), ("b", "a")]

A = ("a", {0: (0, 1), 1: (0, 1), 2: (1, 2)}, {"b"}, 3)
B = ("b", {0: (1, 2), 1: (1, 2), 2: (0, 1)}, {"a"}, 3)
AB = ("ab", {0: (0, 2), 1: (0, 2)}, set(), 2)
BA = ("ba", {2: (0, 2)}, set(), 1)


def mine(database=DATABASE, alpha=2, min_size=1, max_size=2, duration=2.0, k=10, sort_alpha=True):
    return PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha).mine(database)


def fields(p):
    return ("".join(p.pattern), p.projection, p.candidates, p.support)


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
    symbols, projection, candidates, support = entry
    return symbols, tuple(sorted(projection.items())), frozenset(candidates), support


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
        ("a", {}, set(), 0),
        ("b", {}, set(), 0),
        ("c", {}, set(), 0),
    ]


@pytest.mark.parametrize("alpha", [0, -1])
def test_no_alphabet_returns_nothing(alpha):
    assert mine(alpha=alpha) == []


def test_high_bytes_sort_before_the_alphabet():
    # é reads as -23, so a, é sorts before a, b.
    database = [["a", "é"], ["a", "b"]]
    found = mine(database, k=10)
    assert [fields(p) for p in found] == [
        ("a", {0: (0, 1), 1: (0, 1)}, {"é", "b"}, 2),
        ("aé", {0: (0, 2)}, set(), 1),
        ("ab", {1: (0, 2)}, set(), 1),
        ("b", {1: (1, 2)}, set(), 1),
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
    m = PatternMiner(2, 1, 2, 2.0, 10, True)
    first = m.mine(DATABASE)
    second = m.mine(DATABASE)
    assert not {id(p) for p in first} & {id(p) for p in second}
    assert [fields(p) for p in first] == [fields(p) for p in second] == [A, AB, B, BA]

    first[0].support = 99
    first[0].coef = 1.5
    first[0].pattern = ["z"]
    assert fields(second[0]) == A and second[0].coef == 0.0
    assert [fields(p) for p in m.mine(DATABASE)] == [A, AB, B, BA]

    # A call on another database, and losing the miner, leave earlier results alone.
    m.mine([["b", "b"]])
    del m
    gc.collect()
    assert [fields(p) for p in second] == [A, AB, B, BA]


def test_each_call_starts_from_an_empty_search():
    m = PatternMiner(2, 1, 2, 2.0, 2, True)
    # The end test leaves a, b and b, a queued; the next search must not see them.
    assert [fields(p) for p in m.mine(DATABASE)] == [A, B]
    assert [fields(p) for p in m.mine([["c"]])] == [("a", {}, set(), 0), ("b", {}, set(), 0)]
    assert [fields(p) for p in m.mine(DATABASE)] == [A, B]


def test_database_is_read_afresh_on_every_call():
    database = [list("ab"), list("ab"), list("ba")]
    m = PatternMiner(2, 1, 2, 2.0, 10, True)
    assert [fields(p) for p in m.mine(database)] == [A, AB, B, BA]
    database[2][:] = ["a", "b"]
    assert [fields(p)[0::3] for p in m.mine(database)] == [("a", 3), ("ab", 3), ("b", 3)]


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((), {"database": DATABASE}),
        ((DATABASE,), {"extra": 1}),
        ((), {}),
        ((DATABASE, DATABASE), {}),
    ],
)
def test_mine_takes_one_positional_argument(args, kwargs):
    m = PatternMiner(2, 1, 2, 2.0, 10, True)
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
