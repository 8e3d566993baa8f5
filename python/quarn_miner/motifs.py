"""Motifs of a numeric series: patterns mined from its SAX words, told as the
ranges of the series they cover, and drawn over it."""

import os
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import NamedTuple, SupportsFloat, TextIO

from quarn_miner.engine import mine
from quarn_miner.output import Format, write_json, write_records
from quarn_miner.sax import FLAT_THRESHOLD, numbers, sax_words
from quarn_miner.settings import MineSettings, given_settings

PLOT_FORMATS = ("png", "svg")
# A fixed size, so that every plot comes out the same: 1200 x 800 pixels as
# PNG, 864 x 576 points as SVG.
PLOT_INCHES = (12.0, 8.0)
PLOT_DPI = 100
# As many as matplotlib's tab10 palette has distinct colours.
MAX_PLOTTED = 10
PANEL_COLUMNS = 5


class SeriesRange(NamedTuple):
    """One occurrence of a motif: in which SAX word, and the series from
    start up to, not including, end."""

    word: int
    start: int
    end: int


@dataclass(frozen=True, slots=True)
class Motif:
    """A pattern mined from the SAX words of a series, with its first
    occurrence in each word it occurs in, as a range of the series."""

    pattern: str
    support: int
    ranges: tuple[SeriesRange, ...]


def find_motifs(
    series: Iterable[SupportsFloat],
    *,
    window: int,
    segments: int,
    letters: int,
    step: int | None = None,
    flat_threshold: float = FLAT_THRESHOLD,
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
    """The k patterns of highest support among the SAX words of the series
    (see `sax_words`), each word one sequence, mined as `mine` does with
    `settings`, or with the six settings by name, `alpha` by default all
    `letters`. Listed best first, or alphabetically with `sort_alpha`.

    Letter j of a word stands for the j-th PAA segment of its window, and the
    window of word i starts at i x step; an occurrence covers the series from
    the first value of its first letter's segment to the last value of its
    last letter's. Where the window does not split evenly, a value on a
    segment boundary counts toward both segments, so both cover it."""
    settings = given_settings(
        settings,
        alpha=letters if settings is None and alpha is None else alpha,
        min_size=min_size,
        max_size=max_size,
        duration=duration,
        k=k,
        sort_alpha=sort_alpha,
    )
    values = numbers(series)
    words = sax_words(values, window, segments, letters, step, flat_threshold)
    step = window if step is None else step
    patterns = mine(words, settings=settings, exact=exact, threads=threads)
    # Patterns come by ascending support; the best go first.
    ordered = patterns if settings.sort_alpha else reversed(patterns)
    motifs = []
    for pattern in ordered:
        # Read once: each read of the property copies the whole mapping.
        projection: Mapping[int, tuple[int, int]] = pattern.projection
        ranges = tuple(
            SeriesRange(word, *_series_span(word, *projection[word], window, segments, step))
            for word in sorted(projection)
        )
        motifs.append(Motif("".join(pattern.pattern), pattern.support, ranges))
    return motifs


def _series_span(
    word: int, start: int, end: int, window: int, segments: int, step: int
) -> tuple[int, int]:
    """The series that letters start to end (excluded) of a word cover."""
    # Segment j spans j x window / segments to (j + 1) x window / segments
    # of its window; a value partly inside counts, so the end rounds up.
    offset = word * step
    return offset + start * window // segments, offset - (-end * window // segments)


def write_motifs(motifs: Sequence[Motif], stream: TextIO, format: Format) -> None:
    """Writes one motif a row, with a header: `words` counts the words it
    occurs in, `ranges` holds its first occurrence in each, as
    word:start-end in a table or CSV and as objects in JSON."""
    if format == "json":
        write_json(
            stream,
            [
                {
                    "pattern": motif.pattern,
                    "length": len(motif.pattern),
                    "support": motif.support,
                    "words": len(motif.ranges),
                    "ranges": [found._asdict() for found in motif.ranges],
                }
                for motif in motifs
            ],
        )
        return
    write_records(
        stream,
        format,
        ["pattern", "length", "support", "words", "ranges"],
        [
            [
                motif.pattern,
                len(motif.pattern),
                motif.support,
                len(motif.ranges),
                " ".join(f"{r.word}:{r.start}-{r.end}" for r in motif.ranges),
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
) -> None:
    """Draws the series with the ranges of each motif shaded in a colour of
    its own, and below it a panel per motif with its occurrences overlaid,
    each from x = 0; a PNG or SVG by the file's suffix, of PLOT_INCHES at
    PLOT_DPI. Takes up to MAX_PLOTTED motifs; needs matplotlib."""
    format = plot_format(path)
    if len(motifs) > MAX_PLOTTED:
        raise ValueError(f"a plot holds at most {MAX_PLOTTED} motifs, not {len(motifs)}")
    values = numbers(series)
    # Imported here: matplotlib is needed for plots only.
    from matplotlib import colormaps
    from matplotlib.collections import LineCollection
    from matplotlib.figure import Figure
    from matplotlib.patches import Patch

    palette = colormaps["tab10"]
    figure = Figure(figsize=PLOT_INCHES, dpi=PLOT_DPI, layout="constrained")
    panel_rows = -(-len(motifs) // PANEL_COLUMNS)
    grid = figure.add_gridspec(1 + panel_rows, PANEL_COLUMNS, height_ratios=[2] + [1] * panel_rows)
    whole = figure.add_subplot(grid[0, :])
    whole.plot(values, color="0.2", linewidth=0.7)
    whole.set_xlabel("series index")
    legend = []
    for index, motif in enumerate(motifs):
        colour = palette(index)
        legend.append(Patch(color=colour, alpha=0.4, label=f"{motif.pattern} ({motif.support})"))
        # Each motif in a band of its own, top down in the legend's order, so
        # that no shade hides another; merged, so that sliding windows do not
        # darken it.
        for start, end in _merged(motif.ranges):
            whole.axvspan(
                start - 0.5,
                end - 0.5,
                ymin=1 - (index + 1) / len(motifs),
                ymax=1 - index / len(motifs),
                color=colour,
                alpha=0.4,
                linewidth=0,
            )
        panel = figure.add_subplot(grid[1 + index // PANEL_COLUMNS, index % PANEL_COLUMNS])
        slices = [list(enumerate(values[r.start : r.end])) for r in motif.ranges]
        panel.add_collection(LineCollection(slices, colors=colour, alpha=0.4, linewidths=0.8))
        panel.autoscale_view()
        panel.set_title(f"{motif.pattern}: {len(motif.ranges)} occurrences", fontsize="small")
        panel.tick_params(labelsize="x-small")
    if legend:
        # Beside the series, not over it.
        whole.legend(
            handles=legend,
            title="pattern (support)",
            loc="upper left",
            bbox_to_anchor=(1, 1),
            fontsize="small",
        )
    figure.savefig(path, format=format, dpi=PLOT_DPI)


def _merged(ranges: Iterable[SeriesRange]) -> list[tuple[int, int]]:
    """The union of the ranges, as ranges that neither overlap nor touch."""
    merged: list[tuple[int, int]] = []
    for _, start, end in sorted(ranges, key=lambda found: found.start):
        if merged and start <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], end))
        else:
            merged.append((start, end))
    return merged
