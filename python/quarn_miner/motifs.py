"""Motifs of a numeric series: patterns mined from its SAX words propose
them, the z-normalised distance between windows of the series confirms
them, and they are told as ranges of the series; `quarn_miner.plots` draws
them over it."""

import math
import os
from collections.abc import Iterable, Mapping, Sequence
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, replace
from itertools import chain
from typing import NamedTuple, SupportsFloat, TextIO

import numpy
import numpy.typing

from quarn_miner.alphabet import letters_up_to
from quarn_miner.checks import (
    checked_flag,
    checked_non_negative,
    checked_threads,
    checked_whole,
)
from quarn_miner.engine import mine
from quarn_miner.output import Format, projection_columns, write_json, write_records
from quarn_miner.results import pattern_text
from quarn_miner.sax import (
    FLAT_THRESHOLD,
    FloatArray,
    checked_segments,
    gaussian_breakpoints,
    letter_levels,
    normalised_windows,
    paa_shares,
    paa_words,
    series_array,
    z_normalised,
)
from quarn_miner.settings import MineSettings, checked_search, given_settings, settings_for_data

# The SAX settings that the window alone implies. A segment of about ten
# values averages noise down to a third, so that noise seldom reaches the
# outer letters; three to eight of them draw a shape's rise and fall. Five
# letters tell low, high and the middle apart.
SEGMENT_VALUES = 10
DEFAULT_SEGMENTS = (3, 8)
DEFAULT_LETTERS = 5
# A pattern whose letters lie closer than this, in standard deviations of
# its window, is flat: noise averaged over a segment seldom strays further,
# while a shape rises or falls by more than that.
MIN_SPREAD = 1.2
# How many patterns of highest support are ranked by their places: flat
# noise, found in most words, takes many of the first.
CANDIDATES = 1000
# A shape found at one place only does not recur.
MIN_PLACES = 2
# A place confirms a motif when its window lies within this fraction of the
# median distance between two windows of the series from the motif's
# centre: two windows of noise lie about that median apart, two of one
# shape under noise of a fifth of its height less than half of it.
RADIUS = 0.5
# The windows of a pattern tried as its centre, and those it is tried
# against: enough to meet each of its places, few enough to stay cheap.
CENTRES_TRIED = 16
WINDOWS_TRIED = 1024
# The distances of many centres from every window are worked out at once,
# this many at a time: a few large matrix products, in a few megabytes.
PROFILE_VALUES = 1 << 22
# A centre this many radii from one whose distances from every window are
# known is measured against the windows near that one only: centres of one
# shape lie that close, and the windows near the other few.
PIVOT_REACH = 0.5
# Distances of windows in float32 err by less than this fraction of the
# distance between two windows of noise.
ROUNDING = 0.01
# The pairs of windows whose median distance sets the radius.
DISTANCE_PAIRS = 4096
# Copies of the series with its spectrum kept and the phases of its waves
# drawn at random (seeded, so that a run repeats itself): they hold the
# series' noise and drift but no shape that recurs, so a motif stands out
# when it has more places than any motif found in them.
SURROGATES = 2
# A motif stands out when it has more places than this many times the most
# a surrogate gives. On a random walk, whose windows are mostly ramps, the
# best motif has a few hundred places, and from one copy to the next they
# vary by a tenth: more than the few copies tried tell of chance.
CHANCE_MARGIN = 1.5
# With `detrend`, the trend taken out is the moving mean over this many
# windows: long enough to leave a window's own shape alone.
DETREND_WINDOWS = 3

# A table row stays readable: the rest of a motif's variants are counted.
SHOWN_VARIANTS = 4


class SeriesRange(NamedTuple):
    """One place of the series: its values from start up to, not including,
    end."""

    start: int
    end: int


@dataclass(frozen=True, slots=True)
class Motif:
    """A shape that recurs in a series, proposed by a pattern mined from its
    SAX words: the pattern's support (the words it occurs in, as `mine`
    counts them), the windows of the series where the shape is, ascending
    and never overlapping, each with its z-normalised Euclidean distance
    from the motif's centre, and the patterns of other motifs found at the
    same places, merged into this one as its variants."""

    pattern: str
    support: int
    ranges: tuple[SeriesRange, ...]
    distances: tuple[float, ...] = ()
    variants: tuple[str, ...] = ()

    def __post_init__(self) -> None:
        if self.distances and len(self.distances) != len(self.ranges):
            raise ValueError(
                f"a motif has one distance a place: {len(self.distances)} distances for "
                f"{len(self.ranges)} places"
            )

    @property
    def places(self) -> int:
        """The distinct places of the series where the shape is."""
        return len(self.ranges)

    @property
    def median_distance(self) -> float:
        """The median distance of its places from its centre; 0 for none."""
        return float(numpy.median(self.distances)) if self.distances else 0.0


@dataclass(frozen=True, slots=True)
class SaxShape:
    """How a series is cut into SAX words: windows of `window` values,
    `step` apart, of `segments` letters from an alphabet of `letters`."""

    window: int
    step: int
    segments: int
    letters: int


def sax_shape(
    window: int,
    *,
    step: int | None = None,
    segments: int | None = None,
    letters: int | None = None,
) -> SaxShape:
    """The SAX settings given, the others those that find shapes of about
    `window` values: segments of about SEGMENT_VALUES values, as many as
    DEFAULT_SEGMENTS allows (never more than the window), DEFAULT_LETTERS
    letters, and windows that slide half a segment at a time, so that a
    shape anywhere has a window that starts within a quarter of a segment
    of it."""
    window = checked_whole("window", window, 1)
    if segments is None:
        fewest, most = DEFAULT_SEGMENTS
        segments = min(window, max(fewest, min(most, round(window / SEGMENT_VALUES))))
    else:
        segments = checked_segments(segments, window)
    if step is None:
        step = max(1, window // (2 * segments))
    return SaxShape(window, step, segments, DEFAULT_LETTERS if letters is None else letters)


def find_motifs(
    series: Iterable[SupportsFloat],
    *,
    window: int,
    segments: int | None = None,
    letters: int | None = None,
    step: int | None = None,
    flat_threshold: float = FLAT_THRESHOLD,
    keep_flat: bool = False,
    min_spread: float = MIN_SPREAD,
    candidates: int = CANDIDATES,
    radius: float = RADIUS,
    detrend: bool = False,
    keep_chance: bool = False,
    settings: MineSettings | None = None,
    alpha: int | None = None,
    min_size: int | None = None,
    max_size: int | None = None,
    duration: float | None = None,
    k: int | None = None,
    sort_alpha: bool | None = None,
    exact: bool = True,
    threads: int | None = None,
) -> list[Motif]:
    """The k motifs of the series with the most places, best first, or
    alphabetically with `sort_alpha`.

    Patterns mined from the SAX words of the series propose them (see
    `sax_words`, and `sax_shape` for the settings not given), each word one
    sequence: the `candidates` patterns of highest support (at least k),
    mined as `mine` does with `settings`, or with the six settings by name
    (`alpha` by default all `letters`, the others as `MineSettings`). A
    pattern at one place only is left out, and unless `keep_flat` so is a
    flat one, whose letters stand for levels less than `min_spread`
    standard deviations apart (see `letter_levels`): noise averaged over a
    segment gives them everywhere.

    The windows of `window` values, `step` apart, confirm them: their
    distance is the Euclidean distance of the z-normalised windows. Of the
    windows whose words hold a pattern, the one with the most of the
    pattern's places nearby is its centre; its places are the windows of
    the whole series within `radius` times the median distance between two
    windows of the series from the centre, then from the mean of those
    windows, the nearest first and none overlapping another. A motif of one
    place is left out; so, unless `keep_chance`, is one with no more than
    CHANCE_MARGIN times the places of the best motif that the same search
    finds in copies of the series with its spectrum kept and its phases
    drawn at random, which hold its noise but no recurring shape. A motif
    whose places mostly overlap those of a better one, or whose centre (the
    mean its places are measured from) lies within the radius of that one's,
    is the same shape: it is merged into that one, its pattern listed as a
    variant. Motifs rank by places, then by the median
    distance of their places, then by support.

    Each window is z-normalised, so a level or a scale that drifts does not
    change its shape, but a drift large within a window makes it a ramp:
    `detrend` takes out the moving mean over DETREND_WINDOWS windows
    first."""
    shape = sax_shape(window, step=step, segments=segments, letters=letters)
    settings = checked_search(
        _motif_settings(
            settings,
            alpha=alpha,
            min_size=min_size,
            max_size=max_size,
            duration=duration,
            k=k,
            sort_alpha=sort_alpha,
            letters=shape.letters,
        )
    )
    search = _Search(
        shape,
        replace(settings, k=max(settings.k, checked_whole("candidates", candidates, 1))),
        flat_threshold=flat_threshold,
        keep_flat=checked_flag("keep_flat", keep_flat),
        min_spread=checked_non_negative("min_spread", min_spread),
        exact=exact,
        threads=checked_threads(threads),
    )
    radius = checked_non_negative("radius", radius)
    detrend = checked_flag("detrend", detrend)
    keep_chance = checked_flag("keep_chance", keep_chance)
    values = series_array(series)
    if len(values) < shape.window:
        raise ValueError(
            f"the series has {len(values)} values, fewer than one window of {shape.window}"
        )
    if detrend:
        values = values - moving_mean(values, DETREND_WINDOWS * shape.window)
    grid = _Grid(values, shape, flat_threshold)
    limit = radius * grid.median_distance()
    if keep_chance:
        found = search.motifs(grid, limit)
    else:
        # The surrogates' searches release the lock for most of their work:
        # they run beside the series' own.
        with ThreadPoolExecutor(SURROGATES) as pool:
            chances = [
                pool.submit(search.chance_places, values, seed, flat_threshold, limit)
                for seed in range(SURROGATES)
            ]
            found = search.motifs(grid, limit)
            chance = CHANCE_MARGIN * max(future.result() for future in chances)
        found = [(motif, centre) for motif, centre in found if motif.places > chance]
    best = _merged(found, limit)[: settings.k]
    return sorted(best, key=lambda motif: motif.pattern) if settings.sort_alpha else best


def moving_mean(values: FloatArray, span: int) -> FloatArray:
    """The mean of the values within `span` centred on each, fewer at the
    ends."""
    totals = numpy.concatenate(([0.0], numpy.cumsum(values)))
    index = numpy.arange(len(values))
    low = numpy.maximum(index - span // 2, 0)
    high = numpy.minimum(index + span - span // 2, len(values))
    means: FloatArray = (totals[high] - totals[low]) / (high - low)
    return means


def phase_randomised(values: FloatArray, seed: int) -> FloatArray:
    """A copy of the values with the same spectrum and the phase of each
    wave drawn at random with `seed`: the same mean, variance and
    autocorrelation, but no shape that recurs."""
    spectrum = numpy.fft.rfft(values)
    phases = numpy.random.default_rng(seed).uniform(0, 2 * numpy.pi, len(spectrum))
    # The mean and, for an even length, the highest wave keep their phase:
    # they are real.
    phases[0] = 0.0
    if len(values) % 2 == 0:
        phases[-1] = 0.0
    copy: FloatArray = numpy.fft.irfft(numpy.abs(spectrum) * numpy.exp(1j * phases), len(values))
    return copy


type IndexArray = numpy.typing.NDArray[numpy.intp]
type Float32Array = numpy.typing.NDArray[numpy.float32]
type Places = tuple[IndexArray, Float32Array]


class _Grid:
    """The z-normalised windows of a series, `step` apart, as the rows of a
    float32 matrix (half the memory, and distances far coarser than its
    precision), and their SAX words."""

    def __init__(self, values: FloatArray, shape: SaxShape, flat_threshold: float) -> None:
        self.window, self.step = shape.window, shape.step
        breakpoints = gaussian_breakpoints(shape.letters)
        self.starts = numpy.arange(0, len(values) - shape.window + 1, shape.step)
        self.rows = numpy.empty((len(self.starts), shape.window), numpy.float32)
        shares = paa_shares(shape.window, shape.segments)
        means = numpy.empty((len(self.starts), shape.segments))
        # One z-normalisation serves the distances and the words.
        for rows, normalised in normalised_windows(
            values, self.starts, shape.window, flat_threshold
        ):
            self.rows[rows] = normalised
            means[rows] = normalised @ shares
        self.words = paa_words(means, breakpoints)
        self.norms = numpy.einsum("ij,ij->i", self.rows, self.rows)
        # Windows this many rows apart or fewer overlap.
        self.reach = -(-shape.window // shape.step) - 1

    def distances(
        self, centres: Float32Array, rows: IndexArray | slice = slice(None)
    ) -> Float32Array:
        """The distance of each window (a row) from each centre (a column)."""
        # Windows by centres: the faster product where BLAS is the plain
        # reference one.
        squares = self.rows[rows] @ numpy.ascontiguousarray(centres.T)
        squares *= -2
        squares += self.norms[rows][:, None]
        squares += numpy.einsum("ij,ij->i", centres, centres)
        result: Float32Array = numpy.sqrt(numpy.maximum(squares, 0.0, out=squares), out=squares)
        return result

    def median_distance(self) -> float:
        """The median distance between two windows that do not overlap, of
        DISTANCE_PAIRS pairs drawn with a fixed seed."""
        count = len(self.starts)
        if count <= self.reach + 1:
            return 0.0
        rng = numpy.random.default_rng(0)
        first = rng.integers(0, count, DISTANCE_PAIRS)
        # A second row past the first's reach, wrapping around.
        gap = rng.integers(self.reach + 1, max(self.reach + 2, count - self.reach), DISTANCE_PAIRS)
        second = (first + gap) % count
        apart = numpy.abs(first - second) > self.reach
        pairs = self.rows[first[apart]] - self.rows[second[apart]]
        return float(numpy.median(numpy.sqrt(numpy.einsum("ij,ij->i", pairs, pairs))))

    def places(self, centres: Float32Array, limit: float, threads: int) -> list[Places]:
        """For each centre (a row), the windows within `limit` of it,
        nearest first, none overlapping a nearer one, as rows and distances
        in series order.

        The centres of one shape may lie close together. The distances of a
        few, the pivots, from every window come from large matrix products,
        a few pivots at a time so that they fill PROFILE_VALUES at most, on
        up to `threads` threads. A centre within PIVOT_REACH x `limit` of a
        pivot comes, by the triangle inequality, within `limit` only of the
        windows within `limit` plus its distance of the pivot: only those
        are measured."""
        reach = PIVOT_REACH * limit
        pivots, pivot_of, gaps = _cover(centres, reach)
        followers: list[list[int]] = [[] for _ in pivots]
        for centre, pivot in enumerate(pivot_of.tolist()):
            followers[pivot].append(centre)
        # What float32 sums of a window's products may err by, and more.
        slack = ROUNDING * math.sqrt(2 * self.window)

        def measured(chosen: list[int]) -> list[tuple[int, Places]]:
            distances = self.distances(centres[chosen])
            near, pivot_in = numpy.nonzero(distances <= limit + reach + slack)
            order = numpy.argsort(pivot_in, kind="stable")
            near, pivot_in = near[order], pivot_in[order]
            near_distances = distances[near, pivot_in]
            bounds = numpy.searchsorted(pivot_in, numpy.arange(len(chosen) + 1)).tolist()
            placed = []
            for pivot, low, high in zip(chosen, bounds, bounds[1:], strict=False):
                for centre in followers[pivot_of[pivot]]:
                    if centre == pivot:
                        rows, apart = near[low:high], near_distances[low:high]
                    else:
                        closer = near_distances[low:high] <= limit + gaps[centre] + slack
                        rows = near[low:high][closer]
                        apart = self.distances(centres[centre : centre + 1], rows)[:, 0]
                    within = apart <= limit
                    placed.append((centre, self._apart(rows[within], apart[within])))
            return placed

        batch = max(1, PROFILE_VALUES // len(self.starts))
        batches = [pivots[first : first + batch] for first in range(0, len(pivots), batch)]
        found: list[Places] = [(numpy.empty(0, numpy.intp), numpy.empty(0, numpy.float32))] * len(
            centres
        )
        # numpy lets go of the interpreter lock in the products.
        workers = max(1, min(threads, len(batches), len(os.sched_getaffinity(0))))
        with ThreadPoolExecutor(workers) as pool:
            for centre, places in chain.from_iterable(pool.map(measured, batches)):
                found[centre] = places
        return found

    def _apart(self, near: IndexArray, distances: Float32Array) -> Places:
        """Of the rows `near`, ascending, those taken nearest first, each
        unless it overlaps one taken before, with their distances."""
        lows = numpy.searchsorted(near, near - self.reach).tolist()
        highs = numpy.searchsorted(near, near + self.reach, side="right").tolist()
        blocked = bytearray(len(near))
        taken = []
        for index in numpy.argsort(distances, kind="stable").tolist():
            if not blocked[index]:
                taken.append(index)
                low, high = lows[index], highs[index]
                blocked[low:high] = b"\1" * (high - low)
        kept = numpy.sort(numpy.array(taken, dtype=numpy.intp))
        return near[kept], distances[kept]


@dataclass(frozen=True, slots=True)
class _Search:
    """How motifs are proposed and confirmed, the same on the series and on
    its surrogates."""

    shape: SaxShape
    settings: MineSettings
    flat_threshold: float
    keep_flat: bool
    min_spread: float
    exact: bool
    threads: int

    def chance_places(
        self, values: FloatArray, seed: int, flat_threshold: float, limit: float
    ) -> int:
        """The most places of a motif that the search finds in the
        phase-randomised copy of the values that `seed` draws; 0 for none."""
        surrogate = _Grid(phase_randomised(values, seed), self.shape, flat_threshold)
        return max((motif.places for motif, _ in self.motifs(surrogate, limit)), default=0)

    def motifs(self, grid: _Grid, limit: float) -> list[tuple[Motif, FloatArray]]:
        """The motifs of at least MIN_PLACES confirmed places, each
        proposed by a mined pattern, unranked, each with the z-normalised
        window its places are measured from. A pattern's places are those
        near its centre (see `_centre`), then those near the mean of these;
        patterns of one centre, or of the same places, share the work."""
        levels = letter_levels(self.shape.letters)
        proposed = []
        for mined in mine(
            grid.words, settings=self.settings, exact=self.exact, threads=self.threads
        ):
            pattern = pattern_text(mined.pattern)
            if not self.keep_flat and _spread(pattern, levels) < self.min_spread:
                continue
            words_at, place_of_word = _proposed(mined.projection, self.shape)
            if len(place_of_word) and place_of_word[-1] + 1 >= MIN_PLACES:
                proposed.append(
                    (pattern, mined.support, _centre(grid, words_at, place_of_word, limit))
                )
        centres, centre_of = numpy.unique(
            numpy.array([centre for *_, centre in proposed], numpy.intp), return_inverse=True
        )
        near_centres = grid.places(grid.rows[centres], limit, self.threads)
        recurring = {rows.tobytes(): rows for rows, _ in near_centres if len(rows) >= MIN_PLACES}
        means = z_normalised(
            numpy.array(
                [grid.rows[rows].mean(axis=0, dtype=numpy.float64) for rows in recurring.values()]
            ).reshape(-1, grid.window)
        )
        near_means = dict(
            zip(
                recurring,
                zip(
                    means,
                    grid.places(means.astype(numpy.float32), limit, self.threads),
                    strict=True,
                ),
                strict=True,
            )
        )
        found = []
        for (pattern, support, _), centre in zip(proposed, centre_of.tolist(), strict=True):
            rows, distances = near_centres[centre]
            if len(rows) < MIN_PLACES:
                continue
            mean, (rows, distances) = near_means[rows.tobytes()]
            if len(rows) >= MIN_PLACES:
                ranges = tuple(
                    SeriesRange(int(start), int(start) + self.shape.window)
                    for start in grid.starts[rows]
                )
                distances_told = tuple(distances.astype(float).round(3).tolist())
                found.append((Motif(pattern, support, ranges, distances_told), mean))
        return found


def _proposed(
    projection: Mapping[int, tuple[int, int]], shape: SaxShape
) -> tuple[IndexArray, IndexArray]:
    """The words where the pattern occurs, in the order of the series, and
    the place each word's occurrence lies in: occurrences that share a
    value of the series are at one place, counted from 0."""
    words, first, last = (
        numpy.asarray(column, numpy.intp) for column in projection_columns(projection)
    )
    # Letter j of a word spans j x window / segments to (j + 1) x window /
    # segments of its window; a value partly inside counts, so the end
    # rounds up.
    offsets = words * shape.step
    starts = offsets + first * shape.window // shape.segments
    ends = offsets - (-last * shape.window // shape.segments)
    order = numpy.lexsort((words, ends, starts))
    starts, ends = starts[order], ends[order]
    # Spans sorted by start share a value with the place before when they
    # start before the furthest end so far.
    reached = numpy.maximum.accumulate(ends)
    new_place = numpy.ones(len(starts), bool)
    new_place[1:] = starts[1:] >= reached[:-1]
    return words[order], numpy.cumsum(new_place) - 1


def _centre(grid: _Grid, words: IndexArray, place_of_word: IndexArray, limit: float) -> int:
    """The row of a pattern's centre: of CENTRES_TRIED of the `words`
    where it occurs, the one that comes within `limit` of the words of the
    most of its places, among WINDOWS_TRIED of them."""
    tried = _evenly(len(words), WINDOWS_TRIED)
    words, place_of_word = words[tried], place_of_word[tried]
    centres = words[_evenly(len(words), CENTRES_TRIED)]
    near = grid.distances(grid.rows[centres], words) <= limit
    # The places ascend: each runs from its first word.
    firsts = numpy.flatnonzero(numpy.diff(place_of_word, prepend=-1))
    reached = numpy.logical_or.reduceat(near, firsts, axis=0).sum(axis=0)
    return int(centres[int(numpy.argmax(reached))])


def _cover(centres: Float32Array, reach: float) -> tuple[list[int], IndexArray, FloatArray]:
    """Pivots among the centres (rows) such that each centre lies within
    `reach` of one: the centres that lie further from every pivot before
    them. Returns the pivots, the pivot of each centre (by its order among
    the pivots) and its distance from it."""
    pivots: list[int] = []
    pivot_of = numpy.empty(len(centres), numpy.intp)
    gaps = numpy.zeros(len(centres))
    taken = numpy.empty(centres.shape, numpy.float64)
    for index, centre in enumerate(centres.astype(numpy.float64)):
        if pivots:
            apart = numpy.linalg.norm(taken[: len(pivots)] - centre, axis=1)
            nearest = int(numpy.argmin(apart))
            if apart[nearest] <= reach:
                pivot_of[index], gaps[index] = nearest, apart[nearest]
                continue
        pivot_of[index] = len(pivots)
        taken[len(pivots)] = centre
        pivots.append(index)
    return pivots, pivot_of, gaps


def _evenly(count: int, most: int) -> numpy.ndarray:
    """At most `most` indices below `count`, spread evenly."""
    return numpy.unique(numpy.linspace(0, count - 1, min(count, most)).astype(numpy.intp))


def _merged(found: list[tuple[Motif, FloatArray]], limit: float) -> list[Motif]:
    """The motifs ranked, each merged into a better one, as its variant,
    when most of its places overlap that one's or when the windows their
    places are measured from lie within `limit` of each other: one shape
    that two patterns found at different places."""
    if not found:
        return []
    ranked = sorted(
        found,
        key=lambda pair: (
            -pair[0].places,
            pair[0].median_distance,
            -pair[0].support,
            pair[0].pattern,
        ),
    )
    centres = numpy.array([centre for _, centre in ranked]).reshape(len(ranked), -1)
    squares = numpy.einsum("ij,ij->i", centres, centres)
    apart = numpy.sqrt(numpy.maximum(squares[:, None] + squares - 2 * centres @ centres.T, 0.0))
    kept: list[Motif] = []
    kept_at: list[int] = []
    for index, (motif, _) in enumerate(ranked):
        for slot, (better, at) in enumerate(zip(kept, kept_at, strict=True)):
            if apart[index, at] <= limit or 2 * _shared(motif, better) > motif.places:
                kept[slot] = replace(better, variants=(*better.variants, motif.pattern))
                break
        else:
            kept.append(motif)
            kept_at.append(index)
    return kept


def _shared(motif: Motif, other: Motif) -> int:
    """How many places of `motif` overlap one of `other`'s."""
    if not other.ranges:
        return 0
    others = numpy.array(sorted(other.ranges), numpy.intp).reshape(-1, 2)
    places = numpy.array(motif.ranges, numpy.intp).reshape(-1, 2)
    # Of `other`'s places that start before a place ends, the one reaching
    # furthest is the one to overlap it, if any does.
    before = numpy.searchsorted(others[:, 0], places[:, 1]) - 1
    reach = numpy.maximum.accumulate(others[:, 1])
    return int(numpy.count_nonzero((before >= 0) & (reach[before] > places[:, 0])))


def _motif_settings(
    settings: MineSettings | None,
    *,
    alpha: int | None,
    min_size: int | None,
    max_size: int | None,
    duration: float | None,
    k: int | None,
    sort_alpha: bool | None,
    letters: int,
) -> MineSettings:
    """The settings of `find_motifs`: `settings`, else those given by name,
    every letter of the words as `alpha` and `MineSettings`' defaults for
    the rest."""
    if settings is not None:
        given = given_settings(
            settings,
            alpha=alpha,
            min_size=min_size,
            max_size=max_size,
            duration=duration,
            k=k,
            sort_alpha=sort_alpha,
        )
        return settings_for_data(given, lambda: letters)
    default = MineSettings(alpha=letters)
    return MineSettings(
        alpha=default.alpha if alpha is None else alpha,
        min_size=default.min_size if min_size is None else min_size,
        max_size=default.max_size if max_size is None else max_size,
        duration=default.duration if duration is None else duration,
        k=default.k if k is None else k,
        sort_alpha=default.sort_alpha if sort_alpha is None else sort_alpha,
    )


def _spread(pattern: str, levels: Sequence[float]) -> float:
    """How far apart, in standard deviations, the levels of the pattern's
    highest and lowest letters lie."""
    return levels[letters_up_to(max(pattern)) - 1] - levels[letters_up_to(min(pattern)) - 1]


def write_motifs(motifs: Sequence[Motif], stream: TextIO, format: Format) -> None:
    """Writes one motif a row, with a header: `places` counts the places of
    the series where it is, `distance` tells their median distance from its
    centre, `ranges` holds them, as start-end in a table or CSV and as
    objects with their distances in JSON, and `variants` the patterns
    merged into it, comma-separated in CSV, in a table the first
    SHOWN_VARIANTS and a count of the rest."""
    if format == "json":
        write_json(
            stream,
            [
                {
                    "pattern": motif.pattern,
                    "length": len(motif.pattern),
                    "places": motif.places,
                    "support": motif.support,
                    "distance": motif.median_distance,
                    "ranges": [
                        {**place._asdict(), "distance": distance}
                        for place, distance in zip(
                            motif.ranges, motif.distances or [None] * motif.places, strict=True
                        )
                    ],
                    "variants": list(motif.variants),
                }
                for motif in motifs
            ],
        )
        return
    write_records(
        stream,
        format,
        ["pattern", "length", "places", "support", "distance", "ranges", "variants"],
        [
            [
                motif.pattern,
                len(motif.pattern),
                motif.places,
                motif.support,
                f"{motif.median_distance:.2f}",
                " ".join(f"{place.start}-{place.end}" for place in motif.ranges),
                _variants_shown(motif.variants, format),
            ]
            for motif in motifs
        ],
    )


def _variants_shown(variants: Sequence[str], format: Format) -> str:
    """The variants comma-separated: all of them in CSV, in a table the
    first SHOWN_VARIANTS and how many more there are."""
    if format == "csv" or len(variants) <= SHOWN_VARIANTS:
        return ",".join(variants)
    return ",".join(variants[:SHOWN_VARIANTS]) + f",+{len(variants) - SHOWN_VARIANTS}"
