"""Symbolic aggregate approximation (SAX): real-valued series to words.

Each window of the series is z-normalised, reduced to the means of equal
segments (piecewise aggregate approximation) and each mean replaced by a
letter from a: the Gaussian breakpoints split the standard normal
distribution into equally likely regions, one per letter. The words of a
whole series are made with numpy, all windows at once.
"""

from bisect import bisect_right
from collections.abc import Iterable, Iterator, Sequence
from itertools import pairwise
from statistics import NormalDist, fmean, pstdev
from typing import SupportsFloat

import numpy
import numpy.typing

from quarn_miner.alphabet import MAX_WORD_LETTERS, letter
from quarn_miner.checks import checked_whole, whole_number

# Fewer letters would not split the distribution at all.
MIN_LETTERS = 2
# Below this standard deviation a window is taken as flat: scaling it up
# would only magnify noise.
FLAT_THRESHOLD = 0.01
# Windows are z-normalised this many values at a time, so that the copies
# of overlapping windows stay within a few megabytes.
BATCH_VALUES = 1 << 20

type FloatArray = numpy.typing.NDArray[numpy.float64]


def gaussian_breakpoints(letters: int) -> list[float]:
    """The letters - 1 ascending cut points that split the standard normal
    distribution into `letters` regions of equal probability."""
    if not MIN_LETTERS <= letters <= MAX_WORD_LETTERS:
        raise ValueError(f"letters must be from {MIN_LETTERS} to {MAX_WORD_LETTERS}, not {letters}")
    normal = NormalDist()
    return [normal.inv_cdf(i / letters) for i in range(1, letters)]


def letter_levels(letters: int) -> list[float]:
    """The level each letter stands for: the mean of the standard normal
    distribution within the letter's region, ascending from a."""
    normal = NormalDist()
    # Each region holds 1 / letters of the distribution; the mean within
    # it is the difference of the densities at its bounds over that share.
    densities = [0.0, *(normal.pdf(cut) for cut in gaussian_breakpoints(letters)), 0.0]
    return [(low - high) * letters for low, high in pairwise(densities)]


def z_normalise(values: Sequence[float], flat_threshold: float = FLAT_THRESHOLD) -> list[float]:
    """The values shifted to mean 0 and scaled to standard deviation 1 (of
    the population). Values whose standard deviation is below
    `flat_threshold` become all zeros, the middle of the distribution."""
    if not values:
        raise ValueError("cannot normalise no values")
    mean = fmean(values)
    deviation = pstdev(values, mean)
    if deviation < flat_threshold:
        return [0.0] * len(values)
    return [(value - mean) / deviation for value in values]


def paa(values: Sequence[float], segments: int) -> list[float]:
    """Piecewise aggregate approximation: the means of `segments` equal parts
    of the values. Where the length is not a multiple of `segments`, a value
    that straddles a boundary counts toward both parts in proportion."""
    count = len(values)
    if not 1 <= segments <= count:
        raise ValueError(f"segments must be from 1 to the {count} values, not {segments}")
    means: list[float] = (numpy.asarray(values, dtype=float) @ paa_shares(count, segments)).tolist()
    return means


def paa_shares(count: int, segments: int) -> FloatArray:
    """The share of each of `count` values in each of `segments` part means:
    a count x segments matrix, each column summing to 1."""
    # On a scale where each value spans `segments` units, each part spans
    # `count` units; integer bounds keep the shares exact.
    values = numpy.arange(count)[:, None]
    parts = numpy.arange(segments)[None, :]
    overlap = numpy.minimum((values + 1) * segments, (parts + 1) * count) - numpy.maximum(
        values * segments, parts * count
    )
    shares: FloatArray = numpy.clip(overlap, 0, None) / count
    return shares


def symbolise(values: Sequence[float], breakpoints: Sequence[float]) -> str:
    """One letter per value: a below the first breakpoint, b from it below
    the second, and so on."""
    return "".join(letter(bisect_right(breakpoints, value)) for value in values)


def windows(series: Sequence[float], size: int, step: int) -> Iterator[Sequence[float]]:
    """The windows of `size` values that start every `step` values: a step of
    1 slides, a step of `size` tumbles. A tail shorter than a window is left
    out."""
    if size < 1 or step < 1:
        raise ValueError(f"window size and step must be at least 1, not {size} and {step}")
    for start in range(0, len(series) - size + 1, step):
        yield series[start : start + size]


def sax_words(
    series: Iterable[SupportsFloat],
    window: int,
    segments: int,
    letters: int,
    step: int | None = None,
    flat_threshold: float = FLAT_THRESHOLD,
) -> list[str]:
    """The SAX words of the windows of the series, `step` apart; by default
    the windows tumble (the step is the window size). The series is any
    iterable of numbers: a list, a generator, a numpy array, a pandas Series
    (taken in order, whatever its index), of at least one window.

    `window` and `step` are whole numbers of at least 1, `segments` from 1
    to the window and `letters` from 2 to 26; a ValueError names any other."""
    window = checked_whole("window", window, 1)
    step = window if step is None else checked_whole("step", step, 1)
    segments = checked_segments(segments, window)
    breakpoints = gaussian_breakpoints(letters)
    values = series_array(series)
    if len(values) < window:
        raise ValueError(f"the series has {len(values)} values, fewer than one window of {window}")
    starts = numpy.arange(0, len(values) - window + 1, step)
    return paa_words(window_paa(values, starts, window, segments, flat_threshold), breakpoints)


def paa_words(means: FloatArray, breakpoints: Sequence[float]) -> list[str]:
    """The SAX word of each row of part means: a letter a part, cut at the
    ascending `breakpoints` as `symbolise` does."""
    codes = numpy.searchsorted(breakpoints, means, side="right").astype(numpy.uint8)
    text = (codes + ord("a")).tobytes().decode("ascii")
    segments = means.shape[1]
    return [text[start : start + segments] for start in range(0, len(text), segments)]


def window_paa(
    values: FloatArray,
    starts: numpy.typing.NDArray[numpy.intp],
    window: int,
    segments: int,
    flat_threshold: float = FLAT_THRESHOLD,
) -> FloatArray:
    """The piecewise aggregate approximation of the z-normalised windows of
    `window` values from each of `starts`, one row a window; a flat window
    (see `z_normalise`) is all zeros."""
    shares = paa_shares(window, segments)
    means = numpy.empty((len(starts), segments))
    for rows, normalised in normalised_windows(values, starts, window, flat_threshold):
        means[rows] = normalised @ shares
    return means


def normalised_windows(
    values: FloatArray,
    starts: numpy.typing.NDArray[numpy.intp],
    window: int,
    flat_threshold: float = FLAT_THRESHOLD,
) -> Iterator[tuple[slice, FloatArray]]:
    """The windows of `window` values from each of `starts` z-normalised,
    BATCH_VALUES values at a time: each batch with the slice of `starts`
    it holds."""
    every = numpy.lib.stride_tricks.sliding_window_view(values, window)
    batch = max(1, BATCH_VALUES // window)
    for first in range(0, len(starts), batch):
        rows = slice(first, first + batch)
        yield rows, z_normalised(every[starts[rows]], flat_threshold)


def z_normalised(windows: FloatArray, flat_threshold: float = FLAT_THRESHOLD) -> FloatArray:
    """Each row of `windows` z-normalised as `z_normalise` does."""
    mean = windows.mean(axis=1, keepdims=True)
    deviation = windows.std(axis=1, keepdims=True)
    flat = deviation < flat_threshold
    normalised: FloatArray = (windows - mean) / numpy.where(flat, 1.0, deviation)
    normalised[flat[:, 0]] = 0.0
    return normalised


def checked_segments(segments: object, window: int) -> int:
    """The segments of a word, a whole number from 1 to the window."""
    count = whole_number("segments", segments)
    if not 1 <= count <= window:
        raise ValueError(f"segments must be from 1 to the window of {window}, not {count}")
    return count


def numbers(series: Iterable[SupportsFloat]) -> list[float]:
    """The values of the series as floats, in order."""
    if isinstance(series, str | bytes) or not isinstance(series, Iterable):
        raise TypeError(f"a series is an iterable of numbers, not {type(series).__name__}")
    values = []
    for value in series:
        if isinstance(value, str | bytes):
            raise TypeError(f"a series holds numbers, not {type(value).__name__}")
        try:
            values.append(float(value))
        except TypeError, ValueError:
            raise TypeError(f"a series holds numbers, not {type(value).__name__}") from None
    return values


def series_array(series: Iterable[SupportsFloat]) -> FloatArray:
    """The values of the series as a numpy array of finite floats, in order;
    a ValueError names the first value that is not finite."""
    if isinstance(series, numpy.ndarray) and series.ndim == 1 and series.dtype.kind in "biuf":
        values = series.astype(numpy.float64)
    elif isinstance(series, list) and all(type(value) is float for value in series):
        # What a reader returns: no value needs checking one by one.
        values = numpy.array(series, dtype=numpy.float64)
    else:
        values = numpy.array(numbers(series), dtype=numpy.float64)
    finite = numpy.isfinite(values)
    if not finite.all():
        index = int(numpy.argmin(finite))
        raise ValueError(f"a series holds finite numbers, not {values[index]} at index {index}")
    return values
