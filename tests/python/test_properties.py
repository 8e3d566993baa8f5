import itertools

from hypothesis import given, settings
from hypothesis import strategies as st

import reference
from _quarn_miner import Pattern, PatternMiner
from helpers import module_miner
from strategies import (
    CANDIDATES,
    INT32,
    KEEPING_SIZES,
    LOCATE_IGNORED_SETTINGS,
    LOCATE_VALUES,
    MINING_DURATIONS,
    PROJECTIONS,
    SYMBOLS,
    databases,
    mining_settings,
)

EXAMPLES = settings(max_examples=200, deadline=None)


@EXAMPLES
@given(
    databases(),
    st.lists(SYMBOLS, max_size=4),
    LOCATE_VALUES,
    LOCATE_IGNORED_SETTINGS,
    PROJECTIONS,
    CANDIDATES,
    INT32,
)
def test_project_matches_model(database, symbols, duration, other, projection, candidates, support):
    alpha, min_size, max_size, k, sort_alpha = other
    miner = PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha)
    pattern = Pattern(symbols, projection, candidates, support)
    assert miner.project(database, pattern) == reference.project(database, symbols, duration)


@EXAMPLES
@given(
    databases(),
    st.lists(SYMBOLS, max_size=4),
    LOCATE_VALUES,
    LOCATE_IGNORED_SETTINGS,
    MINING_DURATIONS,
)
def test_project_soft_matches_model(database, symbols, tolerance, other, duration):
    alpha, min_size, max_size, k, sort_alpha = other
    miner = PatternMiner(alpha, min_size, max_size, duration, k, sort_alpha)
    pattern = Pattern(symbols, {}, set(), 0)
    expected = reference.project_soft(database, symbols, tolerance)
    assert miner.project_soft(database, pattern, tolerance) == expected


# Searches that can keep something, with k from 1: the checks below bound
# what comes back by k.
keeping_settings = mining_settings(sizes=KEEPING_SIZES, k=st.integers(1, 16))


def check_order(found, s):
    if s.sort_alpha:
        keys = [reference.symbol_key(p.pattern) for p in found]
        assert all(a < b for a, b in itertools.pairwise(keys))
    else:
        supports = [p.support for p in found]
        assert supports == sorted(supports)


@EXAMPLES
@given(databases(), keeping_settings)
def test_mine_invariants(database, s):
    miner = module_miner(s.options())
    found = miner.mine(database)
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
    s = draw(keeping_settings)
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
    found = module_miner(s.options()).mine(database)

    assert len(found) == min(s.k, len(kept))
    check_order(found, s)
    for p in found:
        projection, support, candidates = kept[tuple(p.pattern)]
        assert (p.projection, p.support, p.candidates) == (projection, support, candidates)
    if len(kept) <= s.k:
        assert {(tuple(p.pattern), p.support) for p in found} == {
            (symbols, entry[1]) for symbols, entry in kept.items()
        }
