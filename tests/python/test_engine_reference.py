"""The exact top-k model in reference.py, checked against the module where the
two must agree. The engine's tests build on this model."""

import pytest
from hypothesis import given, settings

import reference
from helpers import fields, module_miner
from strategies import databases, mining_settings

EXAMPLES = settings(max_examples=150, deadline=None)


@EXAMPLES
@given(databases(), mining_settings())
def test_reference_space_holds_what_the_module_finds(database, s):
    space = reference.search_space(database, s)
    # The module keeps by min_size alone: max_size only stops extensions.
    kept = {
        "".join(symbols): entry
        for symbols, entry in space.items()
        if len(symbols) >= reference.unsigned64(s.min_size)
    }
    found = module_miner(s.options()).mine(database)

    for f in map(fields, found):
        assert kept[f.symbols] == (f.projection, f.support, f.candidates)
    if 0 < len(kept) <= s.k:
        # Nothing is pruned before k patterns are kept: all come back.
        assert sorted(f.symbols for f in map(fields, found)) == sorted(kept)
        if s.max_size > 0:
            top = reference.top_k(database, s)
            if s.sort_alpha:
                assert [fields(p) for p in found] == top
            else:
                assert sorted(map(fields, found), key=reference.rank_key) == top[::-1]


# Two sequences where a's only window, in sequence 0, holds "b" and 32 other
# symbols: with alpha 33 the gathering stops before sequence 1 and never sees
# "Z"; with alpha 34 it reads on. Duration 40 opens windows of 39 positions.
WIDE = ["a" + "b" + "".join(chr(c) for c in range(0x21, 0x41)), "aZ"]


@pytest.mark.parametrize(
    ("alpha", "sees_z"),
    [(33, False), (34, True), (31, True), (-1, True)],
)
def test_gathering_stops_at_alpha_symbols(alpha, sees_z):
    s = reference.Settings(alpha, 1, 2, 40.0, 1000, True)
    space = reference.search_space(WIDE, s)
    expected_a = set(WIDE[0][1:]) | ({"Z"} if sees_z else set())
    if alpha > 0:
        assert space[("a",)][2] == expected_a
        assert (("a", "Z") in space) == sees_z
    else:
        assert space == {}
    found = {
        f.symbols: (f.projection, f.support, f.candidates)
        for f in map(fields, module_miner(s.options()).mine([list(row) for row in WIDE]))
    }
    assert found == {"".join(key): entry for key, entry in space.items()}


# ab, ab, ba with alpha 2, max_size 2 and duration 2.0: a and b have support 3,
# a, b support 2, b, a support 1. é reads as a negative code, before every letter.
SMALL = ["ab", "ab", "ba"]


@pytest.mark.parametrize(
    ("database", "min_size", "max_size", "k", "sort_alpha", "expected"),
    [
        (SMALL, 1, 2, 10, False, [("ba", 1), ("ab", 2), ("b", 3), ("a", 3)]),
        (SMALL, 1, 2, 10, True, [("a", 3), ("ab", 2), ("b", 3), ("ba", 1)]),
        # The tie at the cut goes to the alphabetically first.
        (SMALL, 1, 2, 1, False, [("a", 3)]),
        (SMALL, 1, 2, 3, True, [("a", 3), ("ab", 2), ("b", 3)]),
        (SMALL, 2, 2, 1, True, [("ab", 2)]),
        (SMALL, 1, 2, 0, True, []),
        (SMALL, 1, 2, -1, True, []),
        # Lengths below min_size never qualify, and a negative min_size reads
        # as larger than every length; a seed counts even above max_size, as
        # the best-first search keeps it.
        (SMALL, 1, 0, 10, True, [("a", 3), ("b", 3)]),
        (SMALL, 3, 2, 10, True, []),
        (SMALL, -1, 2, 10, True, []),
        (["aé", "ab"], 2, 2, 1, True, [("aé", 1)]),
        (["aé", "ab", "a"], 1, 2, 10, False, [("b", 1), ("ab", 1), ("aé", 1), ("a", 3)]),
    ],
)
def test_top_k_order_and_cut(database, min_size, max_size, k, sort_alpha, expected):
    s = reference.Settings(2, min_size, max_size, 2.0, k, sort_alpha)
    top = reference.top_k(database, s)
    assert [(entry.symbols, entry.support) for entry in top] == expected
