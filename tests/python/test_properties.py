import itertools
import math

from hypothesis import given, settings
from hypothesis import strategies as st

import reference
from _quarn_miner import Pattern, PatternMiner

EXAMPLES = settings(max_examples=200, deadline=None)

# Symbols the alphabets below never reach, among them bytes that read as
# negative codes and neighbours of the alphabet's bounds.
OUTSIDE = ["`", "z", "A", "'", "\x00", "\x7f", "\x80", "é", "\xff"]
# Mostly the first letters, so that patterns recur across sequences.
MIXED = st.sampled_from(list("abcd") * 4 + OUTSIDE)

int32 = st.integers(reference.INT32_MIN, reference.INT32_MAX)
settings_that_do_not_matter = st.tuples(
    st.integers(-3, 40), st.integers(-3, 10), st.integers(-3, 10), int32, st.booleans()
)
# Durations for `project`, saturating products included.
any_duration = st.one_of(
    st.sampled_from([1.0, 1.5, 2.0, 0.5, 0.0, -1.0, math.nan, 1e12, math.inf]),
    st.floats(-2.0, 5.0),
)
# Durations for `mine`, within the range where no window sum leaves int32.
mining_duration = st.one_of(
    st.sampled_from([1.0, 1.5, 2.0, 2.5, 3.0, math.nan, -1.0]),
    st.floats(1.0, 4.0),
    st.floats(-2.0, 5.0),
)


def databases(symbols, sequences=6, length=8):
    sequence = st.lists(symbols, max_size=length)
    # Mostly a few sequences of several symbols, so that patterns recur.
    return st.one_of(
        st.lists(sequence, max_size=sequences),
        st.lists(st.lists(symbols, min_size=3, max_size=length), min_size=2, max_size=sequences),
    )


junk_projections = st.dictionaries(int32, st.tuples(int32, int32), max_size=3)
junk_candidates = st.sets(MIXED, max_size=3)


@EXAMPLES
@given(
    databases(MIXED),
    st.lists(MIXED, max_size=4),
    any_duration,
    settings_that_do_not_matter,
    junk_projections,
    junk_candidates,
    int32,
)
def test_project_matches_model(database, symbols, duration, other, projection, candidates, support):
    alpha, min_size, max_size, k, sort_alpha = other
    miner = PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha)
    pattern = Pattern(symbols, projection, candidates, support)
    assert miner.project(database, pattern) == reference.project(database, symbols, duration)


@EXAMPLES
@given(
    databases(MIXED),
    st.lists(MIXED, max_size=4),
    st.one_of(
        st.sampled_from([0.0, -0.0, 0.5, 1.0, -1.0, math.nan, math.inf, -math.inf, 1e300]),
        st.floats(-40.0, 40.0),
    ),
    settings_that_do_not_matter,
    mining_duration,
)
def test_project_soft_matches_model(database, symbols, tolerance, other, duration):
    alpha, min_size, max_size, k, sort_alpha = other
    miner = PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha)
    pattern = Pattern(symbols, {}, set(), 0)
    expected = reference.project_soft(database, symbols, tolerance)
    assert miner.project_soft(database, pattern, tolerance) == expected


@st.composite
def mining_settings(draw):
    max_size = draw(st.integers(0, 4))
    return reference.Settings(
        alpha=draw(st.integers(0, 5)),
        # Mostly no more than max_size, so that something can be kept.
        min_size=draw(st.integers(0, max_size + 1)),
        max_size=max_size,
        duration=draw(mining_duration),
        k=draw(st.integers(1, 16)),
        sort_alpha=draw(st.booleans()),
    )


def run(database, s):
    miner = PatternMiner(s.alpha, s.min_size, s.max_size, s.duration, s.k, s.sort_alpha)
    return miner, miner.mine(database)


def check_order(found, s):
    if s.sort_alpha:
        keys = [reference.symbol_key(p.pattern) for p in found]
        assert all(a < b for a, b in itertools.pairwise(keys))
    else:
        supports = [p.support for p in found]
        assert supports == sorted(supports)


@EXAMPLES
@given(databases(MIXED), mining_settings())
def test_mine_invariants(database, s):
    miner, found = run(database, s)
    alphabet = reference.alphabet(s.alpha)
    only_alphabet = all(symbol in alphabet for sequence in database for symbol in sequence)

    assert len(found) <= s.k
    assert len({tuple(p.pattern) for p in found}) == len(found)
    check_order(found, s)
    for p in found:
        symbols = p.pattern
        assert max(1, s.min_size) <= len(symbols) <= max(1, s.max_size)
        assert symbols[0] in alphabet
        assert p.coef == 0.0
        projection, support = reference.locate(database, s, symbols)
        assert (p.projection, p.support) == (projection, support)
        # Every extension is by a symbol of its parent's windows.
        assert p.projection or len(symbols) == 1
        union = reference.window_symbols(database, s, len(symbols), projection)
        if only_alphabet:
            assert p.candidates == union
        else:
            # Gathering may stop once the set holds alpha symbols.
            assert p.candidates <= union
            assert p.candidates == union or len(p.candidates) == s.alpha

    # A new search on the same miner finds the same patterns.
    again = miner.mine(database)
    assert {tuple(p.pattern): (p.projection, p.support) for p in again} == {
        tuple(p.pattern): (p.projection, p.support) for p in found
    }


@st.composite
def alphabet_only(draw):
    s = draw(mining_settings())
    symbols = reference.alphabet(s.alpha) or ["a"]
    database = draw(databases(st.sampled_from(symbols)))
    return database, s, draw(st.integers(-4, 3))


@EXAMPLES
@given(alphabet_only())
def test_mine_against_whole_search_space(case):
    database, s, k_offset = case
    space = reference.search_space(database, s)
    kept = {
        symbols: entry
        for symbols, entry in space.items()
        if len(symbols) >= reference.unsigned64(s.min_size)
    }
    # Until k patterns are kept every extension is admitted and every pattern
    # taken is kept: with at most k to find all come back, with more exactly k.
    s.k = max(1, len(kept) + k_offset)
    _, found = run(database, s)

    assert len(found) == min(s.k, len(kept))
    check_order(found, s)
    for p in found:
        projection, support, candidates = kept[tuple(p.pattern)]
        assert (p.projection, p.support, p.candidates) == (projection, support, candidates)
    if len(kept) <= s.k:
        assert {(tuple(p.pattern), p.support) for p in found} == {
            (symbols, entry[1]) for symbols, entry in kept.items()
        }
