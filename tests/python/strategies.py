"""The Hypothesis strategies the Python tests share: symbols and databases of
them, the miner's settings, and the values that locate a pattern."""

import math

from hypothesis import strategies as st

import reference

# Symbols the alphabets of most searches never reach: neighbours of their
# bounds, and bytes that read as negative codes.
OUTSIDE = ["`", "z", "A", "'", "\x00", "\x7f", "\x80", "é", "\xff"]
# Mostly the first letters, so that patterns recur across sequences.
SYMBOLS = st.sampled_from(list("abcd") * 4 + OUTSIDE)

INT32 = st.integers(reference.INT32_MIN, reference.INT32_MAX)
# Well-formed values of a Pattern's other fields.
PROJECTIONS = st.dictionaries(INT32, st.tuples(INT32, INT32), max_size=3)
CANDIDATES = st.sets(SYMBOLS, max_size=3)


def databases(symbols: st.SearchStrategy[str] = SYMBOLS) -> st.SearchStrategy[list[list[str]]]:
    sequence = st.lists(symbols, max_size=8)
    # Mostly a few sequences of several symbols, so that patterns recur.
    return st.one_of(
        st.lists(sequence, max_size=6),
        st.lists(st.lists(symbols, min_size=3, max_size=8), min_size=2, max_size=6),
    )


# Durations for `mine`, within the range where no window sum leaves int32.
# With a negative max_size only a negative duration opens windows.
MINING_DURATIONS = st.one_of(
    st.sampled_from([2.0, 1.5, 3.0, 1.0, 2.5, math.nan, -1.0, -1.5, -3.0]),
    st.floats(1.0, 4.0),
    st.floats(-2.0, 5.0),
)
# Durations and tolerances for locating, saturating products included.
LOCATE_VALUES = st.one_of(
    st.sampled_from(
        [0.0, -0.0, 0.5, 1.0, 1.5, 2.0, -1.0, math.nan, 1e12, math.inf, -math.inf, 1e300]
    ),
    st.floats(-2.0, 5.0),
    st.floats(-40.0, 40.0),
)

# alpha, min_size, max_size, k and sort_alpha: settings that play no part in
# locating a pattern.
LOCATE_IGNORED_SETTINGS = st.tuples(
    st.integers(-3, 40), st.integers(-3, 10), st.integers(-3, 10), INT32, st.booleans()
)

# (min_size, max_size), drawn apart, with the edge values among them: a
# negative min_size reads as larger than every length.
ANY_SIZES = st.tuples(st.sampled_from([1, 2, 0, 3, 4, 5, -1]), st.sampled_from([3, 2, 4, 1, 0, -1]))
# (min_size, max_size) of searches that can keep something: min_size mostly
# no more than max_size.
KEEPING_SIZES = st.integers(0, 4).flatmap(
    lambda max_size: st.tuples(st.integers(0, max_size + 1), st.just(max_size))
)
# Mostly settings that keep something, with the edge values among them.
ANY_K = st.one_of(
    st.sampled_from([5, 1, 2, 3, 8, 12, 40, 0, -1, reference.INT32_MAX, reference.INT32_MIN]),
    st.integers(1, 16),
)


@st.composite
def mining_settings(
    draw: st.DrawFn,
    sizes: st.SearchStrategy[tuple[int, int]] = ANY_SIZES,
    k: st.SearchStrategy[int] = ANY_K,
) -> reference.Settings:
    min_size, max_size = draw(sizes)
    # No alphabet and an alphabet past 31 among them: still 31 seeds, but a
    # later gathering stop.
    return reference.Settings(
        alpha=draw(st.sampled_from([3, 1, 2, 4, 5, 0, -1, 31, 40])),
        min_size=min_size,
        max_size=max_size,
        duration=draw(MINING_DURATIONS),
        k=draw(k),
        sort_alpha=draw(st.booleans()),
    )
