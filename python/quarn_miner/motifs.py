"""Motifs of a numeric series: patterns mined from its SAX words, told as the
ranges of the series they cover, and drawn over it."""

import os
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass, replace
from pathlib import Path
from typing import TYPE_CHECKING, NamedTuple, SupportsFloat, TextIO

from quarn_miner.alphabet import letters_up_to
from quarn_miner.checks import checked_flag, checked_non_negative, checked_whole
from quarn_miner.engine import mine
from quarn_miner.output import Format, write_json, write_records
from quarn_miner.results import pattern_text
from quarn_miner.sax import (
    FLAT_THRESHOLD,
    checked_segments,
    letter_levels,
    numbers,
    sax_words,
)
from quarn_miner.settings import MineSettings, checked_search, given_settings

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

if TYPE_CHECKING:
    from matplotlib.figure import Figure

PLOT_FORMATS = ("png", "svg")
# A fixed size, so that every plot comes out the same: 1200 x 800 pixels as
# PNG, 864 x 576 points as SVG.
PLOT_INCHES = (12.0, 8.0)
PLOT_DPI = 100
# As many as matplotlib's tab10 palette has distinct colours.
MAX_PLOTTED = 10
PANEL_COLUMNS = 5


class SeriesRange(NamedTuple):
    """One place of the series: its values from start up to, not including,
    end."""

    start: int
    end: int


@dataclass(frozen=True, slots=True)
class Motif:
    """A pattern mined from the SAX words of a series: its support (the
    words it occurs in, as `mine` counts them) and the places of the series
    its occurrences cover, ascending."""

    pattern: str
    support: int
    ranges: tuple[SeriesRange, ...]

    @property
    def places(self) -> int:
        """The distinct places of the series where the pattern occurs: one
        for all the occurrences that overlap there."""
        return len(self.ranges)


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
    """The k motifs of the series that occur at the most places: patterns
    mined from its SAX words (see `sax_words`, and `sax_shape` for the
    settings not given), each word one sequence, best first, or
    alphabetically with `sort_alpha`.

    The `candidates` patterns of highest support (at least k) are mined as
    `mine` does with `settings`, or with the six settings by name (`alpha`
    by default all `letters`, the others as `MineSettings`); each is then
    told as the places of the series its occurrences cover, overlapping
    occurrences merged into one place, and ranked by its count of places,
    then by support. A motif recurs: one at a single place is left out.
    Unless `keep_flat`, so are flat patterns, those whose letters stand
    for levels less than `min_spread` standard deviations apart (see
    `letter_levels`): noise averaged over a segment gives them everywhere.

    Letter j of a word stands for the j-th segment of its window, and the
    window of word i starts at i x step; an occurrence covers the series
    from the first value of its first letter's segment to the last value of
    its last letter's. Where the window does not split evenly, a value on a
    segment boundary counts toward both segments, so both cover it."""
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
    keep_flat = checked_flag("keep_flat", keep_flat)
    min_spread = checked_non_negative("min_spread", min_spread)
    candidates = checked_whole("candidates", candidates, 1)
    words = sax_words(
        series, shape.window, shape.segments, shape.letters, shape.step, flat_threshold
    )
    levels = letter_levels(shape.letters)
    patterns = mine(
        words,
        settings=replace(settings, k=max(settings.k, candidates), sort_alpha=False),
        exact=exact,
        threads=threads,
    )
    motifs = []
    for mined in patterns:
        pattern = pattern_text(mined.pattern)
        if not keep_flat and _spread(pattern, levels) < min_spread:
            continue
        motif = Motif(pattern, mined.support, _places(mined.projection, shape))
        if motif.places >= MIN_PLACES:
            motifs.append(motif)
    motifs.sort(key=lambda motif: (-motif.places, -motif.support, motif.pattern))
    best = motifs[: settings.k]
    return sorted(best, key=lambda motif: motif.pattern) if settings.sort_alpha else best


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
        return given_settings(
            settings,
            alpha=alpha,
            min_size=min_size,
            max_size=max_size,
            duration=duration,
            k=k,
            sort_alpha=sort_alpha,
        )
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


def _places(projection: Mapping[int, tuple[int, int]], shape: SaxShape) -> tuple[SeriesRange, ...]:
    """The places of the series that the occurrences cover: their spans,
    merged where they share a value. Spans that only meet are two places,
    so that a shape repeated back to back counts each time."""
    spans = sorted(
        _series_span(word, start, end, shape) for word, (start, end) in projection.items()
    )
    places: list[SeriesRange] = []
    for start, end in spans:
        if places and start < places[-1].end:
            places[-1] = SeriesRange(places[-1].start, max(places[-1].end, end))
        else:
            places.append(SeriesRange(start, end))
    return tuple(places)


def _series_span(word: int, start: int, end: int, shape: SaxShape) -> tuple[int, int]:
    """The series that letters start to end (excluded) of a word cover."""
    # Segment j spans j x window / segments to (j + 1) x window / segments
    # of its window; a value partly inside counts, so the end rounds up.
    offset = word * shape.step
    return (
        offset + start * shape.window // shape.segments,
        offset - (-end * shape.window // shape.segments),
    )


def write_motifs(motifs: Sequence[Motif], stream: TextIO, format: Format) -> None:
    """Writes one motif a row, with a header: `places` counts the places of
    the series where it occurs, `ranges` holds them, as start-end in a
    table or CSV and as objects in JSON."""
    if format == "json":
        write_json(
            stream,
            [
                {
                    "pattern": motif.pattern,
                    "length": len(motif.pattern),
                    "places": motif.places,
                    "support": motif.support,
                    "ranges": [place._asdict() for place in motif.ranges],
                }
                for motif in motifs
            ],
        )
        return
    write_records(
        stream,
        format,
        ["pattern", "length", "places", "support", "ranges"],
        [
            [
                motif.pattern,
                len(motif.pattern),
                motif.places,
                motif.support,
                " ".join(f"{place.start}-{place.end}" for place in motif.ranges),
            ]
            for motif in motifs
        ],
    )


def plot_format(path: str | os.PathLike[str]) -> str:
    """The image format a plot file's suffix names: png or svg."""
    format = Path(path).suffix.lower().removeprefix(".")
    if format not in PLOT_FORMATS:
        raise ValueError(f"{os.fspath(path)}: the file name must end in .png or .svg")
    return format


def plot_motifs(
    series: Iterable[SupportsFloat], motifs: Sequence[Motif], path: str | os.PathLike[str]
) -> Figure:
    """Draws the series with the places of each motif in a colour of its
    own, a lane per motif below it with its places as bars, and a panel per
    motif with the values of its places overlaid, each from its start; a
    PNG or SVG by the file's suffix, of PLOT_INCHES at PLOT_DPI. Each motif
    is named with its count of places, as `write_motifs` tells it. Takes up
    to MAX_PLOTTED motifs; needs matplotlib. Returns the figure drawn."""
    format = plot_format(path)
    if len(motifs) > MAX_PLOTTED:
        raise ValueError(f"a plot holds at most {MAX_PLOTTED} motifs, not {len(motifs)}")
    values = numbers(series)
    # Imported here: matplotlib is needed for plots only.
    from matplotlib import colormaps
    from matplotlib.collections import LineCollection
    from matplotlib.figure import Figure
    from matplotlib.lines import Line2D

    colours = [colormaps["tab10"](index) for index in range(len(motifs))]
    figure = Figure(figsize=PLOT_INCHES, dpi=PLOT_DPI, layout="constrained")
    panel_rows = -(-len(motifs) // PANEL_COLUMNS)
    grid = figure.add_gridspec(
        2 + panel_rows, PANEL_COLUMNS, height_ratios=[2.0, 1.0] + [1.2] * panel_rows
    )
    whole = figure.add_subplot(grid[0, :])
    whole.plot(values, color="0.6", linewidth=0.6)
    # The best drawn last, on top, where motifs share a place.
    for motif, colour in reversed(list(zip(motifs, colours, strict=True))):
        segments = [
            list(enumerate(values[place.start : place.end], place.start)) for place in motif.ranges
        ]
        whole.add_collection(LineCollection(segments, colors=colour, linewidths=1.3))
    whole.set_ylabel("value")
    whole.set_xlabel("index in the series")
    if not motifs:
        whole.set_title("no motif stands out")
    else:
        # Beside the series, not over it.
        whole.legend(
            handles=[
                Line2D([], [], color=colour, linewidth=2, label=f"{motif.pattern} ({motif.places})")
                for motif, colour in zip(motifs, colours, strict=True)
            ],
            title="pattern (places)",
            loc="upper left",
            bbox_to_anchor=(1, 1),
            fontsize="small",
        )
    lanes = figure.add_subplot(grid[1, :], sharex=whole)
    for lane, (motif, colour) in enumerate(zip(motifs, colours, strict=True)):
        # Outlined, so that a narrow place still shows and places that
        # meet stay two.
        lanes.broken_barh(
            [(place.start, place.end - place.start) for place in motif.ranges],
            (lane - 0.4, 0.8),
            facecolors=colour,
            edgecolors="0.15",
            linewidth=0.6,
        )
    lanes.set_yticks(range(len(motifs)), [motif.pattern for motif in motifs], fontsize="small")
    # One lane at least: an empty plot still has a y range.
    lanes.set_ylim(max(len(motifs), 1) - 0.5, -0.5)
    lanes.set_ylabel("pattern")
    lanes.set_xlabel("index in the series")
    for index, (motif, colour) in enumerate(zip(motifs, colours, strict=True)):
        panel = figure.add_subplot(grid[2 + index // PANEL_COLUMNS, index % PANEL_COLUMNS])
        shapes = [list(enumerate(values[place.start : place.end])) for place in motif.ranges]
        panel.add_collection(LineCollection(shapes, colors=colour, alpha=0.6, linewidths=0.9))
        panel.autoscale_view()
        panel.set_title(f"{motif.pattern}: {motif.places} places", fontsize="small")
        panel.set_xlabel("index from the place's start", fontsize="x-small")
        panel.set_ylabel("value", fontsize="x-small")
        panel.tick_params(labelsize="x-small")
    figure.savefig(path, format=format, dpi=PLOT_DPI)
    return figure
