"""Motifs drawn over their series: the places of each, in a colour and a
hatching of its own, a lane per motif, and a panel per motif of its places
overlaid."""

import os
from collections.abc import Iterable, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, SupportsFloat

import numpy

from quarn_miner.motifs import IndexArray, Motif
from quarn_miner.sax import FloatArray, series_array, z_normalised

if TYPE_CHECKING:
    from matplotlib.figure import Figure

__all__ = ["MAX_PLOTTED", "PLOT_DPI", "PLOT_INCHES", "plot_format", "plot_motifs"]

PLOT_FORMATS = ("png", "svg")
# A fixed size, so that every plot comes out the same: 1200 x 800 pixels as
# PNG, 864 x 576 points as SVG.
PLOT_INCHES = (12.0, 8.0)
PLOT_DPI = 100
# As many as matplotlib's tab10 palette has distinct colours.
MAX_PLOTTED = 10
# A hatching a motif, so that where places of two motifs overlap, both show.
PLACE_HATCHES = ("//", "\\\\", "||", "--", "xx", "++", "..", "oo", "OO", "**")
PANEL_COLUMNS = 5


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
    own over bands in a hatching of its own, which show where places of two
    motifs overlap, a lane per motif below it with its places as bars, and a panel per
    motif with its places z-normalised and overlaid, each from its start,
    their mean bold, titled with its places and their median distance; a
    PNG or SVG by the file's suffix, of PLOT_INCHES at PLOT_DPI. Each motif
    is named with its count of places, as `write_motifs` tells it. Takes up
    to MAX_PLOTTED motifs; needs matplotlib. Returns the figure drawn."""
    format = plot_format(path)
    if len(motifs) > MAX_PLOTTED:
        raise ValueError(f"a plot holds at most {MAX_PLOTTED} motifs, not {len(motifs)}")
    values = series_array(series)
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
    whole.plot(*_drawn_points(values), color="0.6", linewidth=0.6)
    # The best drawn last, on top, where motifs share a place; behind the
    # series, each motif's places as bands of its own hatching, which stay
    # visible where they overlap another's.
    for motif, colour, hatch in reversed(list(zip(motifs, colours, PLACE_HATCHES, strict=False))):
        whole.broken_barh(
            [(place.start, place.end - place.start) for place in motif.ranges],
            (0.0, 1.0),
            transform=whole.get_xaxis_transform(),
            facecolors=(*colour[:3], 0.12),
            edgecolors=colour,
            hatch=hatch,
            linewidth=0.0,
            zorder=0.5,
        )
        segments = [
            numpy.column_stack(
                (numpy.arange(place.start, place.end), values[place.start : place.end])
            )
            for place in motif.ranges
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
        # z-normalised, as the distances see them, with their mean bold.
        shapes = z_normalised(
            numpy.array([values[place.start : place.end] for place in motif.ranges])
        )
        panel.plot(shapes.T, color=colour, alpha=0.4, linewidth=0.8)
        panel.plot(shapes.mean(axis=0), color="0.1", linewidth=2.0)
        panel.set_title(
            f"{motif.pattern}: {motif.places} places, median distance {motif.median_distance:.2f}",
            fontsize="small",
        )
        panel.set_xlabel("index from the place's start", fontsize="x-small")
        panel.set_ylabel("z-normalised value", fontsize="x-small")
        panel.tick_params(labelsize="x-small")
    figure.savefig(path, format=format, dpi=PLOT_DPI)
    return figure


def _drawn_points(values: FloatArray) -> tuple[IndexArray, FloatArray]:
    """The points of the series that a line as wide as the plot shows: of
    each run of values that falls within half a pixel, its lowest and its
    highest, in order; all of a short series."""
    run = len(values) // (2 * round(PLOT_INCHES[0] * PLOT_DPI))
    if run < 2:
        return numpy.arange(len(values)), values
    whole_runs = len(values) // run * run
    runs = values[:whole_runs].reshape(-1, run)
    lowest, highest = runs.argmin(axis=1), runs.argmax(axis=1)
    firsts = numpy.arange(0, whole_runs, run)[:, None]
    within = numpy.sort(numpy.column_stack((lowest, highest)), axis=1)
    index = numpy.concatenate(((firsts + within).ravel(), numpy.arange(whole_runs, len(values))))
    return index, values[index]
