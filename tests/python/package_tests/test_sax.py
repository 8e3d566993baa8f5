import math
from bisect import bisect_right
from statistics import NormalDist, fmean, pstdev

import pytest
from hypothesis import given
from hypothesis import strategies as st

from quarn_miner import gaussian_breakpoints, paa, sax_words, symbolise, windows, z_normalise
from quarn_miner.sax import letter_levels

# The published SAX breakpoint table, to two decimals.
BREAKPOINT_TABLE = {
    3: [-0.43, 0.43],
    4: [-0.67, 0.0, 0.67],
    5: [-0.84, -0.25, 0.25, 0.84],
    6: [-0.97, -0.43, 0.0, 0.43, 0.97],
    7: [-1.07, -0.57, -0.18, 0.18, 0.57, 1.07],
    8: [-1.15, -0.67, -0.32, 0.0, 0.32, 0.67, 1.15],
    9: [-1.22, -0.76, -0.43, -0.14, 0.14, 0.43, 0.76, 1.22],
    10: [-1.28, -0.84, -0.52, -0.25, 0.0, 0.25, 0.52, 0.84, 1.28],
}

# Quantiles of the standard normal distribution, known to full precision.
QUANTILES = [
    (4, 3, 0.6744897501960817),  # the 75% quantile
    (5, 4, 0.8416212335729143),
    (5, 3, 0.2533471031357997),
    (10, 9, 1.2815515655446004),
    (20, 19, 1.6448536269514722),
    (20, 1, -1.6448536269514722),
]

finite = st.floats(min_value=-1e6, max_value=1e6, allow_nan=False)


@pytest.mark.parametrize(("letters", "expected"), BREAKPOINT_TABLE.items())
def test_breakpoints_match_the_table(letters: int, expected: list[float]) -> None:
    assert [round(b, 2) for b in gaussian_breakpoints(letters)] == expected


@pytest.mark.parametrize(("letters", "index", "quantile"), QUANTILES)
def test_breakpoints_are_exact_quantiles(letters: int, index: int, quantile: float) -> None:
    assert gaussian_breakpoints(letters)[index - 1] == pytest.approx(quantile, abs=1e-12)


@pytest.mark.parametrize("letters", range(2, 27))
def test_breakpoints_are_ascending_and_symmetric(letters: int) -> None:
    breakpoints = gaussian_breakpoints(letters)
    assert len(breakpoints) == letters - 1
    assert breakpoints == sorted(set(breakpoints))
    assert breakpoints == pytest.approx([-b for b in reversed(breakpoints)], abs=1e-12)


@pytest.mark.parametrize("letters", [2, 3, 5, 8, 26])
def test_each_letter_stands_for_the_mean_of_its_region(letters: int) -> None:
    levels = letter_levels(letters)
    # The mean of many equally likely quantiles that fall in each region.
    quantiles = [NormalDist().inv_cdf((i + 0.5) / 100_000) for i in range(100_000)]
    breakpoints = gaussian_breakpoints(letters)
    regions: list[list[float]] = [[] for _ in range(letters)]
    for value in quantiles:
        regions[bisect_right(breakpoints, value)].append(value)
    assert levels == pytest.approx([fmean(region) for region in regions], abs=1e-3)
    assert levels == sorted(levels)


def test_two_letters_stand_for_the_half_normal_means() -> None:
    assert letter_levels(2) == pytest.approx([-math.sqrt(2 / math.pi), math.sqrt(2 / math.pi)])


@pytest.mark.parametrize("letters", [-1, 0, 1, 27, 32])
def test_breakpoints_refuse_alphabets_past_the_letters(letters: int) -> None:
    with pytest.raises(ValueError, match="letters must be from 2 to 26"):
        gaussian_breakpoints(letters)


@pytest.mark.parametrize(
    ("values", "expected"),
    [
        ([1.0, 2.0, 3.0], [-math.sqrt(1.5), 0.0, math.sqrt(1.5)]),
        ([10.0, 10.0, 10.0, 14.0], [-1 / math.sqrt(3)] * 3 + [math.sqrt(3)]),
        # Flat and nearly flat windows become the middle of the distribution.
        ([5.0, 5.0, 5.0], [0.0, 0.0, 0.0]),
        ([5.0, 5.001, 4.999], [0.0, 0.0, 0.0]),
        ([7.0], [0.0]),
    ],
)
def test_z_normalise(values: list[float], expected: list[float]) -> None:
    assert z_normalise(values) == pytest.approx(expected)


def test_flat_threshold_decides_what_is_flat() -> None:
    values = [5.0, 5.001, 4.999]
    expected = [0.0, math.sqrt(1.5), -math.sqrt(1.5)]
    assert z_normalise(values, flat_threshold=0.0) == pytest.approx(expected)


@given(st.lists(finite, min_size=2, max_size=50))
def test_z_normalised_values_have_mean_0_and_deviation_1(values: list[float]) -> None:
    normalised = z_normalise(values)
    if pstdev(values) >= 0.01:
        assert fmean(normalised) == pytest.approx(0.0, abs=1e-6)
        assert pstdev(normalised) == pytest.approx(1.0)
    else:
        assert normalised == [0.0] * len(values)


@pytest.mark.parametrize(
    ("values", "segments", "expected"),
    [
        ([1, 2, 3, 4, 5, 6], 3, [1.5, 3.5, 5.5]),
        ([1, 2, 3], 3, [1, 2, 3]),
        ([1, 2], 1, [1.5]),
        # The middle value straddles the boundary: half of it in each part.
        ([1, 2, 3, 4, 5], 2, [1.8, 4.2]),
        # Each part holds one and a half values: the middle one is split.
        ([0, 0, 9], 2, [0, 6]),
        # Parts of 7/3 values: the third value gives 1/3 left and 2/3 right.
        ([3, 6, 9, 12, 15, 18, 21], 3, [36 / 7, 12, 132 / 7]),
    ],
)
def test_paa(values: list[float], segments: int, expected: list[float]) -> None:
    assert paa(values, segments) == pytest.approx(expected)


@given(st.lists(finite, min_size=1, max_size=40), st.data())
def test_paa_keeps_the_mean(values: list[float], data: st.DataObject) -> None:
    segments = data.draw(st.integers(1, len(values)))
    means = paa(values, segments)
    assert len(means) == segments
    assert fmean(means) == pytest.approx(fmean(values), rel=1e-9, abs=1e-6)


@pytest.mark.parametrize(("count", "segments"), [(3, 0), (3, 4), (0, 1)])
def test_paa_refuses_impossible_parts(count: int, segments: int) -> None:
    with pytest.raises(ValueError, match="segments must be from 1"):
        paa([1.0] * count, segments)


def test_symbolise_puts_a_breakpoint_into_the_letter_above() -> None:
    breakpoints = gaussian_breakpoints(4)
    values = [-2.0, breakpoints[0], -0.1, 0.0, 0.5, breakpoints[2], 9.0]
    assert symbolise(values, breakpoints) == "abbccdd"


@pytest.mark.parametrize(
    ("size", "step", "expected"),
    [
        (3, 1, [[0, 1, 2], [1, 2, 3], [2, 3, 4], [3, 4, 5], [4, 5, 6]]),
        # Tumbling windows leave out the short tail.
        (3, 3, [[0, 1, 2], [3, 4, 5]]),
        (2, 4, [[0, 1], [4, 5]]),
        (7, 1, [[0, 1, 2, 3, 4, 5, 6]]),
        (8, 1, []),
    ],
)
def test_windows(size: int, step: int, expected: list[list[int]]) -> None:
    assert [list(w) for w in windows(list(range(7)), size, step)] == expected


RAMP_UP_AND_DOWN = [float(v) for v in [*range(1, 9), *range(8, 0, -1)]]


@pytest.mark.parametrize(
    ("series", "window", "segments", "letters", "step", "expected"),
    [
        (RAMP_UP_AND_DOWN, 8, 4, 4, None, ["abcd", "dcba"]),
        (RAMP_UP_AND_DOWN, 8, 4, 4, 8, ["abcd", "dcba"]),
        # Sliding by 4, the middle window is the peak.
        (RAMP_UP_AND_DOWN, 8, 4, 4, 4, ["abcd", "adda", "dcba"]),
        (RAMP_UP_AND_DOWN, 16, 2, 3, None, ["bb"]),
        # Scale and offset do not change a word; a flat window is all middle.
        ([1000 + 10 * v for v in RAMP_UP_AND_DOWN], 8, 2, 3, None, ["ac", "ca"]),
        ([3.0] * 8, 4, 4, 5, None, ["cccc", "cccc"]),
        ([3.0] * 8, 8, 2, 4, None, ["cc"]),
    ],
)
def test_sax_words(
    series: list[float],
    window: int,
    segments: int,
    letters: int,
    step: int | None,
    expected: list[str],
) -> None:
    assert sax_words(series, window, segments, letters, step) == expected


@pytest.mark.parametrize(
    ("window", "segments", "letters", "step", "message"),
    [
        (4, 5, 4, None, "segments must be from 1 to the window of 4, not 5"),
        (4, 0, 4, None, "segments must be from 1"),
        (4, 2, 1, None, "letters must be from 2 to 26, not 1"),
        (4, 2, 27, None, "letters must be from 2 to 26, not 27"),
        (4, 2, 4, 0, "step must be at least 1, not 0"),
        (0, 0, 4, None, "window must be at least 1, not 0"),
        (0, 1, 4, None, "window must be at least 1, not 0"),
        (-3, 1, 4, 2, "window must be at least 1, not -3"),
        (17, 2, 4, None, "the series has 16 values, fewer than one window of 17"),
    ],
)
def test_sax_words_refuses_bad_settings(
    window: int, segments: int, letters: int, step: int | None, message: str
) -> None:
    with pytest.raises(ValueError, match=message):
        sax_words(RAMP_UP_AND_DOWN, window, segments, letters, step)


def test_any_iterable_of_numbers_makes_the_same_words() -> None:
    import numpy
    import pandas

    expected = sax_words(RAMP_UP_AND_DOWN, 8, 4, 4)
    # A pandas Series is taken in its order, whatever its index says.
    backwards = range(len(RAMP_UP_AND_DOWN), 0, -1)
    for series in (
        (value for value in RAMP_UP_AND_DOWN),
        numpy.array(RAMP_UP_AND_DOWN),
        pandas.Series(RAMP_UP_AND_DOWN, index=backwards),
        tuple(int(value) for value in RAMP_UP_AND_DOWN),
    ):
        assert sax_words(series, 8, 4, 4) == expected


@pytest.mark.parametrize(
    ("series", "message"),
    [
        ("12345678", "a series is an iterable of numbers, not str"),
        (None, "a series is an iterable of numbers, not NoneType"),
        ([1.0, "2", 3.0], "a series holds numbers, not str"),
        ([1.0, None, 3.0], "a series holds numbers, not NoneType"),
    ],
)
def test_a_series_of_other_things_is_a_type_error(series: object, message: str) -> None:
    with pytest.raises(TypeError, match=message):
        sax_words(series, 2, 1, 2)  # type: ignore[arg-type]


@pytest.mark.parametrize(
    ("series", "message"),
    [
        ([1.0, 2.0, math.nan, 4.0], "a series holds finite numbers, not nan at index 2"),
        ((1, 2, 3, -math.inf), "a series holds finite numbers, not -inf at index 3"),
    ],
)
def test_a_series_with_values_that_are_not_finite_is_refused(
    series: list[float], message: str
) -> None:
    with pytest.raises(ValueError, match=message):
        sax_words(series, 2, 1, 2)
