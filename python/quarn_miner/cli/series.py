"""The commands on a numeric series: sax, its SAX words, and motifs, the
patterns mined from them as ranges of the series."""

import argparse
import importlib
import sys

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
    talk_options,
    thread_count,
    threads_option,
    whole,
)
from quarn_miner.motifs import (
    MAX_PLOTTED,
    PLOT_DPI,
    PLOT_INCHES,
    find_motifs,
    plot_format,
    plot_motifs,
    write_motifs,
)
from quarn_miner.readers import InputError, read_series
from quarn_miner.sax import FLAT_THRESHOLD, MIN_LETTERS, sax_words
from quarn_miner.timing import StageClock, counted


def add_series_commands(commands: Commands) -> None:
    sax = commands.add_parser(
        "sax",
        parents=[talk_options(), _series_options()],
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
            _series_options(),
            format_option(),
            threads_option(),
            mine_settings("--letters, every letter of the words"),
        ],
        help="find recurring shapes in a numeric series, as ranges of the series",
        description="Find recurring shapes in a numeric series: turn it into SAX words as sax "
        "does, mine the k patterns of highest support as mine does, each word one sequence, "
        "and tell where each pattern occurs as ranges of the series. The best are listed first.",
        epilog="A range start-end holds the values of the series from index start up to end, "
        "end excluded, counting from 0; the column 'ranges' writes each as word:start-end, "
        "where word i is that of the window from index i x step. Letter j of a word stands for "
        "the j-th of --segments equal parts of the window; where the window does not split "
        "evenly, a value on a boundary belongs to both parts. An occurrence covers the parts "
        "of its first to its last letter. 'words' counts the words where the pattern occurs, "
        "'support' those where it also passes the duration test that mine --help tells. "
        f"--plot draws the series with the ranges of the first {MAX_PLOTTED} patterns listed "
        "shaded in a colour each, and below it a panel per pattern with its occurrences "
        f"overlaid, on {width:g} x {height:g} inches at {PLOT_DPI} dpi: a PNG of "
        f"{width * PLOT_DPI:g} x {height * PLOT_DPI:g} pixels, or an SVG of that size in "
        "inches.",
    )
    motifs.add_argument(
        "--plot",
        type=_plot_file,
        metavar="FILE",
        help="draw the series and its motifs into FILE, a .png or .svg (needs matplotlib)",
    )
    motifs.set_defaults(run=_motifs, parser=motifs)


def _series_options() -> CommandParser:
    """The series and how to cut it into SAX words."""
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
    series.add_argument(
        "--step",
        type=whole(1),
        help="values from one window to the next: 1 slides (default: the window, windows tumble)",
    )
    series.add_argument(
        "--segments", type=whole(1), default=8, help="letters per word (default: 8)"
    )
    series.add_argument(
        "--letters",
        type=whole(MIN_LETTERS, MAX_WORD_LETTERS),
        default=5,
        help="alphabet size (default: 5)",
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
    sys.stdout.writelines(word + "\n" for word in words)
    sys.stdout.flush()
    clock.lap(f"wrote {counted(len(words), 'word')}")


def _motifs(arguments: argparse.Namespace, clock: StageClock) -> None:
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
        window=arguments.window,
        segments=arguments.segments,
        letters=arguments.letters,
        step=arguments.step,
        flat_threshold=arguments.flat_threshold,
        settings=search_settings(arguments, arguments.alpha or arguments.letters),
        exact=not arguments.best_first,
        threads=threads,
    )
    clock.lap(f"mined {counted(len(found), 'pattern')} from the SAX words")
    if not found:
        clock.note(
            f"{PROGRAM} motifs: no pattern of {arguments.min_size} to {arguments.max_size} "
            f"letters occurs in the SAX words of {file_name(arguments.file)}; try a smaller "
            "--min-size or a larger --duration"
        )
    if arguments.plot is not None:
        plotted = found[:MAX_PLOTTED]
        try:
            plot_motifs(series, plotted, arguments.plot)
        except OSError as error:
            raise InputError(f"{arguments.plot}: {error.strerror or error}") from None
        clock.lap(f"drew {counted(len(plotted), 'pattern')} into {arguments.plot}")
    write_motifs(found, sys.stdout, arguments.format)
    sys.stdout.flush()
    clock.lap(f"wrote {counted(len(found), 'pattern')}")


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
