"""The commands on a numeric series: sax, its SAX words, and motifs, the
patterns mined from them as ranges of the series."""

import argparse
import importlib

from quarn_miner.alphabet import MAX_WORD_LETTERS
from quarn_miner.cli.options import (
    PROGRAM,
    CommandParser,
    Commands,
    check_min_size_within_segments,
    check_segments_within_window,
    check_sizes,
    file_name,
    format_option,
    mine_settings,
    non_negative,
    search_settings,
    standard_output,
    talk_options,
    thread_count,
    threads_option,
    whole,
)
from quarn_miner.motifs import (
    CANDIDATES,
    DEFAULT_LETTERS,
    DEFAULT_SEGMENTS,
    DETREND_WINDOWS,
    MIN_SPREAD,
    RADIUS,
    SEGMENT_VALUES,
    find_motifs,
    sax_shape,
    write_motifs,
)
from quarn_miner.plots import MAX_PLOTTED, PLOT_DPI, PLOT_INCHES, plot_format, plot_motifs
from quarn_miner.readers import InputError, read_series
from quarn_miner.sax import FLAT_THRESHOLD, MIN_LETTERS, sax_words
from quarn_miner.timing import StageClock, counted


def add_series_commands(commands: Commands) -> None:
    sax = commands.add_parser(
        "sax",
        parents=[talk_options(), _series_options(shaped_by_window=False)],
        help="turn a numeric series into SAX words, one a line",
        description="Turn a numeric series into SAX words, one a line, ready for `mine -`: each "
        "window is z-normalised, averaged over equal segments, and each average becomes a "
        "letter from a by Gaussian breakpoints.",
    )
    sax.set_defaults(run=_sax, parser=sax)

    width, height = PLOT_INCHES
    motifs = commands.add_parser(
        "motifs",
        parents=[
            talk_options(),
            _series_options(shaped_by_window=True),
            format_option(),
            threads_option(),
            mine_settings("--letters, every letter of the words"),
        ],
        help="find recurring shapes in a numeric series, as ranges of the series",
        description="Find recurring shapes in a numeric series: turn it into SAX words as sax "
        "does, mine the patterns of highest support as mine does, each word one sequence, "
        "confirm the places each proposes by the distance between z-normalised windows, and "
        "list the k shapes found at the most places, best first. Given --window alone, the "
        "other SAX settings find shapes of about the window's length.",
        epilog="A place start-end holds the values of the series from index start up to end, "
        "end excluded, counting from 0: a window of --window values. Letter j of a word stands "
        "for the j-th of --segments equal parts of its window, and word i for the window from "
        "index i x --step. A pattern proposes a shape: of the windows whose words hold it, the "
        "one near the most of its places is its centre, and its places are the windows of the "
        "whole series, --step apart, within --radius times the median distance between two "
        "windows of the series from that centre, then from their mean; the distance is the "
        "Euclidean distance of the z-normalised windows, and 'distance' tells the median of "
        "a motif's places. A shape is listed when it has more than 1.5 times the places of "
        "the best found the same way in copies of the series with its spectrum kept and its "
        "phases drawn at random, which hold its noise but no recurring shape, unless "
        "--keep-chance; shapes whose places mostly overlap, or whose centres lie within the "
        "radius, are one, listed under its best pattern with the others as 'variants'. "
        "'places' ranks them, then 'distance'; -k are listed, proposed by the "
        "--candidates patterns of highest support. 'support' counts the words where the "
        "pattern occurs and passes the duration test that mine --help tells. A flat pattern, "
        "whose letters stand for levels less than --min-spread standard deviations apart, as "
        "noise gives everywhere, proposes nothing unless --keep-flat. "
        f"--plot draws the series with the places of the first {MAX_PLOTTED} motifs listed in "
        "a colour each over bands in a hatching each, a lane per motif with its places as "
        "bars, and a panel per motif with its places z-normalised and their mean, "
        f"on {width:g} x {height:g} inches at {PLOT_DPI} dpi: a PNG of "
        f"{width * PLOT_DPI:g} x {height * PLOT_DPI:g} pixels, or an SVG of that size in "
        "inches.",
    )
    motifs.add_argument(
        "--keep-flat",
        action="store_true",
        help="list flat patterns too: those of stretches without a shape",
    )
    motifs.add_argument(
        "--min-spread",
        type=non_negative,
        default=MIN_SPREAD,
        help="a pattern whose letters stand for levels less than this many standard deviations "
        f"of their window apart is flat (default: {MIN_SPREAD:g})",
    )
    motifs.add_argument(
        "--radius",
        type=non_negative,
        default=RADIUS,
        help="a window confirms a motif within this many times the median distance between two "
        f"windows of the series from its centre (default: {RADIUS:g})",
    )
    motifs.add_argument(
        "--detrend",
        action="store_true",
        help=f"take out the moving mean over {DETREND_WINDOWS} windows first: for a series "
        "whose level drifts within a window",
    )
    motifs.add_argument(
        "--keep-chance",
        action="store_true",
        help="list shapes with no more places than copies of the series without recurring "
        "shapes give too",
    )
    motifs.add_argument(
        "--candidates",
        type=whole(1),
        default=CANDIDATES,
        help="how many patterns of highest support to rank by their places, at least k "
        f"(default: {CANDIDATES})",
    )
    motifs.add_argument(
        "--plot",
        type=_plot_file,
        metavar="FILE",
        help="draw the series and its motifs into FILE, a .png or .svg (needs matplotlib)",
    )
    motifs.set_defaults(run=_motifs, parser=motifs)


def _series_options(*, shaped_by_window: bool) -> CommandParser:
    """The series and how to cut it into SAX words; `shaped_by_window`, the
    settings not given follow from the window (see `sax_shape`)."""
    series = CommandParser(add_help=False)
    series.add_argument(
        "file",
        metavar="FILE",
        help="one number a line, or comma-separated values with --column; - reads standard input",
    )
    series.add_argument(
        "--column",
        type=_column,
        help="the column of comma-separated values: a number from 1, or a name in the header",
    )
    series.add_argument("--window", type=whole(1), default=32, help="values per word (default: 32)")
    if shaped_by_window:
        series.add_argument(
            "--step",
            type=whole(1),
            help="values from one window to the next: 1 slides (default: half a segment, "
            "window / (2 x segments), at least 1)",
        )
        series.add_argument(
            "--segments",
            type=whole(1),
            help=f"letters per word (default: one per {SEGMENT_VALUES} values of the window, "
            f"from {DEFAULT_SEGMENTS[0]} to {DEFAULT_SEGMENTS[1]}, never above the window)",
        )
    else:
        series.add_argument(
            "--step",
            type=whole(1),
            help="values from one window to the next: 1 slides (default: the window, windows "
            "tumble)",
        )
        series.add_argument(
            "--segments", type=whole(1), default=8, help="letters per word (default: 8)"
        )
    series.add_argument(
        "--letters",
        type=whole(MIN_LETTERS, MAX_WORD_LETTERS),
        default=DEFAULT_LETTERS,
        help=f"alphabet size (default: {DEFAULT_LETTERS})",
    )
    series.add_argument(
        "--flat-threshold",
        type=non_negative,
        default=FLAT_THRESHOLD,
        help="a window with a smaller standard deviation is flat: all middle letters "
        f"(default: {FLAT_THRESHOLD})",
    )
    return series


def _column(text: str) -> int | str:
    """A column: a number counts from 1, anything else names it in the header."""
    return whole(1)(text) if text.isdigit() else text


def _plot_file(text: str) -> str:
    try:
        plot_format(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def _sax(arguments: argparse.Namespace, clock: StageClock) -> None:
    series = _read_windowed_series(arguments, clock)
    words = sax_words(
        series,
        arguments.window,
        arguments.segments,
        arguments.letters,
        arguments.step,
        arguments.flat_threshold,
    )
    clock.lap(f"converted {counted(len(series), 'value')} to {counted(len(words), 'word')}")
    with standard_output() as output:
        output.writelines(word + "\n" for word in words)
    clock.lap(f"wrote {counted(len(words), 'word')}")


def _motifs(arguments: argparse.Namespace, clock: StageClock) -> None:
    if arguments.segments is not None:
        check_segments_within_window(arguments)
    shape = sax_shape(
        arguments.window,
        step=arguments.step,
        segments=arguments.segments,
        letters=arguments.letters,
    )
    arguments.step, arguments.segments = shape.step, shape.segments
    check_sizes(arguments)
    check_min_size_within_segments(arguments)
    if arguments.plot is not None:
        # Told before the work, not after it.
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            arguments.parser.error("--plot needs matplotlib: install it, or quarn-miner[plot]")
        clock.lap("loaded matplotlib")
    threads = thread_count(arguments)
    series = _read_windowed_series(arguments, clock)
    found = find_motifs(
        series,
        window=shape.window,
        segments=shape.segments,
        letters=shape.letters,
        step=shape.step,
        flat_threshold=arguments.flat_threshold,
        keep_flat=arguments.keep_flat,
        min_spread=arguments.min_spread,
        candidates=arguments.candidates,
        radius=arguments.radius,
        detrend=arguments.detrend,
        keep_chance=arguments.keep_chance,
        settings=search_settings(arguments, arguments.alpha or arguments.letters),
        exact=not arguments.best_first,
        threads=threads,
    )
    clock.lap(f"found {counted(len(found), 'motif')} in the SAX words")
    if not found:
        clock.note(
            f"{PROGRAM} motifs: no shape stands out in {file_name(arguments.file)}: no pattern "
            f"of {arguments.min_size} to {arguments.max_size} letters has two places or more "
            "within the radius"
            + ("" if arguments.keep_chance else ", and more than chance gives (--keep-chance)")
            + ("" if arguments.keep_flat else " without being flat (--keep-flat)")
        )
    if arguments.plot is not None:
        plotted = found[:MAX_PLOTTED]
        try:
            plot_motifs(series, plotted, arguments.plot)
        except OSError as error:
            raise InputError(f"{arguments.plot}: {error.strerror or error}") from None
        clock.lap(f"drew {counted(len(plotted), 'motif')} into {arguments.plot}")
    with standard_output() as output:
        write_motifs(found, output, arguments.format)
    clock.lap(f"wrote {counted(len(found), 'motif')}")


def _read_windowed_series(arguments: argparse.Namespace, clock: StageClock) -> list[float]:
    """The series of the sax options, checked to hold at least one window."""
    check_segments_within_window(arguments)
    series = read_series(arguments.file, arguments.column)
    clock.lap(f"read {counted(len(series), 'value')}")
    if len(series) < arguments.window:
        raise InputError(
            f"{file_name(arguments.file)}: {len(series)} values, fewer than one window of "
            f"{arguments.window}"
        )
    return series
