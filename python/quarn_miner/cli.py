"""The quarn-miner command line: mine, project, project-soft, sax and motifs."""

import argparse
import importlib
import math
import os
import sys
from collections.abc import Callable, Iterable, Iterator, Sequence
from contextlib import contextmanager
from functools import partial
from typing import TYPE_CHECKING, NoReturn

from quarn_miner import __version__
from quarn_miner.alphabet import (
    FIRST_LETTER,
    LAST_CODE,
    MAX_LETTERS,
    MAX_WORD_LETTERS,
    letters_up_to,
)
from quarn_miner.engine import Database, Progress, default_threads, mine, project, project_soft
from quarn_miner.motifs import (
    MAX_PLOTTED,
    PLOT_DPI,
    PLOT_INCHES,
    find_motifs,
    plot_format,
    plot_motifs,
    write_motifs,
)
from quarn_miner.output import (
    FORMATS,
    Origins,
    occurrences,
    pattern_rows,
    write_occurrences,
    write_patterns,
)
from quarn_miner.planted import EXAMPLE_MOTIFS, example_database
from quarn_miner.readers import STDIN_NAME, InputError, read_series
from quarn_miner.sax import FLAT_THRESHOLD, MIN_LETTERS, sax_words
from quarn_miner.settings import DEFAULT_SETTINGS, MineSettings
from quarn_miner.symbols import SYMBOL_MODES, SymbolMap, symbol_map
from quarn_miner.timing import StageClock, counted, shown_progress

if TYPE_CHECKING:
    from distributed import Client

    from quarn_miner.distributed import DistributedDatabase

PROGRAM = "quarn-miner"
# Whole-number settings are 32-bit integers natively.
INT32_MAX = 2**31 - 1


class _Parser(argparse.ArgumentParser):
    """Reports every usage error as one line, with exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message}\n")


def main(argv: Sequence[str] | None = None) -> int:
    parser = _parser()
    arguments = parser.parse_args(argv)
    clock = StageClock(sys.stderr, quiet=arguments.quiet, verbose=arguments.verbose)
    try:
        arguments.run(arguments, clock)
        # Written out here, so that a failure is told here and not at exit.
        sys.stdout.flush()
    except InputError as error:
        arguments.parser.error(str(error))
    except BrokenPipeError:
        # The reader left early, as `| head` does: nothing more to say.
        _drop_unwritten_output()
        return 1
    except OSError as error:
        _drop_unwritten_output()
        print(
            f"{PROGRAM}: error: cannot write the output: {error.strerror or error}", file=sys.stderr
        )
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


def _drop_unwritten_output() -> None:
    """Points standard output at nothing, so that what could not be written is
    not tried again at exit."""
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def _mine(arguments: argparse.Namespace, clock: StageClock) -> None:
    if arguments.max_size < arguments.min_size:
        arguments.parser.error(
            f"--max-size {arguments.max_size} is below --min-size {arguments.min_size}"
        )
    with _cluster(arguments, clock) as client:
        _mine_on(client, arguments, clock)


def _mine_on(client: Client | None, arguments: argparse.Namespace, clock: StageClock) -> None:
    """Mines on the cluster of `client`, or in this process without one."""
    threads = None if client else _threads(arguments)
    database: Database | DistributedDatabase
    if arguments.example:
        name = "the built-in example"
        rows = example_database()
        clock.note(
            f"built-in example: {len(rows)} sequences of {len(rows[0])} letters, "
            f"planted motifs {', '.join(EXAMPLE_MOTIFS)}"
        )
        database = Database(rows)
        if client:
            from quarn_miner.distributed import DistributedDatabase

            database = DistributedDatabase.from_sequences(client, database)
        clock.lap(f"made {counted(len(database), 'sequence')}")
    else:
        name = _names(arguments.files)
        database = _read_database(arguments.files, clock, client)
    symbols = database.distinct_symbols
    mapping = _symbol_map(symbols, arguments, name, clock)
    if mapping:
        database = _translated(database, mapping)
    alpha = arguments.alpha or (len(mapping.symbols) if mapping else _alphabet_size(symbols, name))
    progress = Progress()
    with shown_progress(sys.stderr, progress, enabled=not arguments.quiet):
        patterns = mine(
            database,
            settings=_settings(arguments, alpha),
            exact=not arguments.best_first,
            threads=threads,
            progress=progress,
        )
    if mapping:
        patterns = [mapping.back(pattern) for pattern in patterns]
    mined = f"mined {counted(len(patterns), 'pattern')} over {counted(alpha, 'letter')}"
    if not isinstance(database, Database):
        mined += f" with {counted(database.round_trips, 'round trip')}"
    clock.lap(mined)
    if not patterns:
        clock.note(
            f"{PROGRAM} mine: no pattern of {arguments.min_size} to {arguments.max_size} symbols "
            f"occurs in {name}; try a smaller --min-size or a larger --duration"
        )
    elif all(pattern.support == 0 for pattern in patterns):
        clock.note(
            f"{PROGRAM} mine: every listed support is 0: support counts only occurrences with "
            "fewer unmatched positions than (duration - 1) x the pattern's length without its "
            f"last symbol, and with --duration {arguments.duration:g} none has; with a "
            "--duration of 2 or more, occurrences without gaps count"
        )
    # Patterns come by ascending support; a reader wants the best first.
    ordered = patterns if arguments.sort_alpha else reversed(patterns)
    mined_rows = pattern_rows(ordered, with_occurrences=arguments.occurrences)
    origins = (
        _origins(database, (found.sequence for row in mined_rows for found in row.occurrences))
        if arguments.occurrences
        else None
    )
    write_patterns(mined_rows, sys.stdout, arguments.format, arguments.occurrences, origins)
    sys.stdout.flush()
    clock.lap(f"wrote {counted(len(patterns), 'pattern')}")


def _project(arguments: argparse.Namespace, clock: StageClock) -> None:
    _locate(arguments, clock, partial(project, duration=arguments.duration))


def _project_soft(arguments: argparse.Namespace, clock: StageClock) -> None:
    _locate(arguments, clock, partial(project_soft, tolerance=arguments.tolerance))


def _locate(
    arguments: argparse.Namespace,
    clock: StageClock,
    locate: Callable[..., dict[int, tuple[int, int]]],
) -> None:
    with _cluster(arguments, clock) as client:
        threads = None if client else _threads(arguments)
        name = _names(arguments.files)
        database = _read_database(arguments.files, clock, client)
        pattern = arguments.pattern
        mapping = _symbol_map(database.distinct_symbols, arguments, name, clock)
        if mapping:
            database = _translated(database, mapping)
            pattern = mapping.pattern_text(pattern, name)
        found = occurrences(locate(database, pattern, threads=threads))
        clock.lap(
            f"found {arguments.pattern} in {len(found)} of {counted(len(database), 'sequence')}"
        )
        origins = _origins(database, (occurrence.sequence for occurrence in found))
        write_occurrences(found, sys.stdout, arguments.format, origins)
        sys.stdout.flush()
        clock.lap(f"wrote {counted(len(found), 'occurrence')}")


def _settings(arguments: argparse.Namespace, alpha: int) -> MineSettings:
    """The mine settings given, over `alpha` letters."""
    return MineSettings(
        alpha=alpha,
        min_size=arguments.min_size,
        max_size=arguments.max_size,
        duration=arguments.duration,
        k=arguments.k,
        sort_alpha=arguments.sort_alpha,
    )


def _symbol_map(
    symbols: str, arguments: argparse.Namespace, name: str, clock: StageClock
) -> SymbolMap | None:
    """How to take the data's symbols, told on standard error when --symbols
    auto maps them."""
    mapping = symbol_map(symbols, arguments.symbols, name)
    if mapping and arguments.symbols == "auto":
        clock.note(
            f"{PROGRAM}: the symbols {mapping.symbols} of {name} are taken as "
            f"{mapping.letters}; --symbols as-is keeps them as they are"
        )
    return mapping


def _translated(
    database: Database | DistributedDatabase, mapping: SymbolMap
) -> Database | DistributedDatabase:
    """The database on the alphabet; a cluster's is translated on its shards."""
    if isinstance(database, Database):
        return mapping.database(database)
    database.translate(mapping.table)
    return database


def _origins(database: Database | DistributedDatabase, indices: Iterable[int]) -> Origins:
    """Where the sequences of `indices` stand in their files; a cluster's
    shards tell it for those sequences only, all at once."""
    return database if isinstance(database, Database) else database.origins(indices)


@contextmanager
def _cluster(arguments: argparse.Namespace, clock: StageClock) -> Iterator[Client | None]:
    """A client of the cluster that --workers starts or --scheduler names,
    closed at the end; None without them. A failure of the cluster ends the
    run with one line and exit status 1."""
    if arguments.workers is None and arguments.scheduler is None:
        yield None
        return
    if arguments.scheduler is not None and arguments.threads is not None:
        arguments.parser.error(
            "--threads does not go with --scheduler: each worker works with the threads it "
            "was started with"
        )
    try:
        from quarn_miner import distributed
    except ModuleNotFoundError:
        arguments.parser.error(
            "--workers and --scheduler need dask and distributed: install them, or "
            "quarn-miner[distributed]"
        )
    try:
        if arguments.workers is not None:
            workers = counted(arguments.workers, "worker")
            with distributed.local_cluster(arguments.workers, arguments.threads or 1) as client:
                clock.lap(f"started {workers}")
                yield client
            clock.lap(f"stopped {workers}")
        else:
            with distributed.connected_client(arguments.scheduler) as client:
                clock.lap(f"connected to {arguments.scheduler}")
                yield client
    except distributed.ClusterError as error:
        arguments.parser.exit(1, f"{arguments.parser.prog}: error: {error}\n")


def _threads(arguments: argparse.Namespace) -> int:
    """The --threads given, else the default, whose setting may be wrong."""
    if arguments.threads is not None:
        return int(arguments.threads)
    try:
        return default_threads()
    except ValueError as error:
        raise InputError(str(error)) from None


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
    if arguments.max_size < arguments.min_size:
        arguments.parser.error(
            f"--max-size {arguments.max_size} is below --min-size {arguments.min_size}"
        )
    if arguments.min_size > arguments.segments:
        arguments.parser.error(
            f"--min-size {arguments.min_size} is above --segments {arguments.segments}: "
            "no word holds a pattern that long"
        )
    if arguments.plot is not None:
        # Told before the work, not after it.
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            arguments.parser.error("--plot needs matplotlib: install it, or quarn-miner[plot]")
        clock.lap("loaded matplotlib")
    threads = _threads(arguments)
    series = _read_windowed_series(arguments, clock)
    found = find_motifs(
        series,
        window=arguments.window,
        segments=arguments.segments,
        letters=arguments.letters,
        step=arguments.step,
        flat_threshold=arguments.flat_threshold,
        settings=_settings(arguments, arguments.alpha or arguments.letters),
        exact=not arguments.best_first,
        threads=threads,
    )
    clock.lap(f"mined {counted(len(found), 'pattern')} from the SAX words")
    if not found:
        clock.note(
            f"{PROGRAM} motifs: no pattern of {arguments.min_size} to {arguments.max_size} "
            f"letters occurs in the SAX words of {_name(arguments.file)}; try a smaller "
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
    if arguments.segments > arguments.window:
        arguments.parser.error(
            f"--segments {arguments.segments} is above --window {arguments.window}"
        )
    series = read_series(arguments.file, arguments.column)
    clock.lap(f"read {counted(len(series), 'value')}")
    if len(series) < arguments.window:
        raise InputError(
            f"{_name(arguments.file)}: {len(series)} values, fewer than one window of "
            f"{arguments.window}"
        )
    return series


def _read_database(
    paths: list[str], clock: StageClock, client: Client | None
) -> Database | DistributedDatabase:
    """The files as one database; on a cluster, each read by the worker that
    holds it."""
    database: Database | DistributedDatabase
    if client is None:
        database = Database.from_files(paths)
        clock.lap(f"read {counted(len(database), 'sequence')}")
    else:
        from quarn_miner.distributed import DistributedDatabase

        database = DistributedDatabase.from_files(client, paths)
        clock.lap(
            f"read {counted(len(database), 'sequence')} "
            f"into {counted(len(database.sizes), 'shard')}"
        )
    if not len(database):
        raise InputError(f"{_names(paths)}: no sequences")
    return database


def _alphabet_size(symbols: str, name: str) -> int:
    """The letters from a up to the highest of the distinct symbols, given
    in code order."""
    size = letters_up_to(symbols[-1]) if symbols else 0
    if size < 1:
        raise InputError(
            f"{name}: no symbol from {FIRST_LETTER!r} up, where the alphabet starts; give --alpha"
        )
    return size


def _name(path: str) -> str:
    return STDIN_NAME if path == "-" else path


def _names(paths: list[str]) -> str:
    return ", ".join(_name(path) for path in paths)


def _whole(low: int, high: int | None = None) -> Callable[[str], int]:
    """An argument type: a whole number from `low`, up to `high` if given and
    never past the largest the native code takes."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if value < low or (high is not None and value > high):
            bounds = f"from {low} to {high}" if high is not None else f"at least {low}"
            raise argparse.ArgumentTypeError(f"must be {bounds}, not {value}")
        if value > INT32_MAX:
            raise argparse.ArgumentTypeError(f"must be at most {INT32_MAX}, not {value}")
        return value

    return parse


def _non_negative(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value) or value < 0:
        raise argparse.ArgumentTypeError(f"must be a finite number of at least 0, not {text}")
    return value


def _pattern_text(text: str) -> str:
    if not text:
        raise argparse.ArgumentTypeError("the pattern is empty")
    above = [symbol for symbol in text if ord(symbol) > LAST_CODE]
    if above:
        raise argparse.ArgumentTypeError(
            f"symbol {above[0]!r} (code {ord(above[0])}) is above code {LAST_CODE}"
        )
    return text


def _plot_file(text: str) -> str:
    try:
        plot_format(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def _column(text: str) -> int | str:
    """A column: a number counts from 1, anything else names it in the header."""
    return _whole(1)(text) if text.isdigit() else text


def _mine_settings(alpha_default: str) -> _Parser:
    """The options of a search, for the commands that mine; each tells the
    default of --alpha its own way."""
    settings = _Parser(add_help=False)
    settings.add_argument(
        "--alpha",
        type=_whole(1, MAX_LETTERS),
        help="alphabet size, letters from a: the first symbol of a pattern is one of them; "
        f"the symbols after it may be any in the data (default: {alpha_default})",
    )
    settings.add_argument(
        "--min-size",
        type=_whole(1),
        default=DEFAULT_SETTINGS["min_size"],
        help="least pattern length (default: %(default)d; shorter patterns are found almost "
        "anywhere)",
    )
    settings.add_argument(
        "--max-size",
        type=_whole(1),
        default=DEFAULT_SETTINGS["max_size"],
        help="greatest pattern length (default: %(default)d)",
    )
    settings.add_argument(
        "--duration",
        type=_non_negative,
        default=DEFAULT_SETTINGS["duration"],
        help="an occurrence spans at most duration x max-size positions (default: %(default)g)",
    )
    settings.add_argument(
        "-k",
        type=_whole(1),
        default=DEFAULT_SETTINGS["k"],
        help="number of patterns (default: %(default)d): the k of highest support of all the "
        "patterns that the settings allow, ties to the alphabetically first; with --best-first, "
        "the best k among those its search meets",
    )
    settings.add_argument(
        "--best-first",
        action="store_true",
        help="search best first, as the module's PatternMiner.mine does: it keeps k patterns "
        "as it goes and stops early, so it can miss patterns that a larger -k would list",
    )
    settings.add_argument(
        "--sort-alpha", action="store_true", help="list the patterns alphabetically"
    )
    return settings


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROGRAM,
        description="Mine top-k sequential patterns and locate patterns in symbol sequences.",
    )
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {__version__}")
    commands = parser.add_subparsers(title="commands", required=True, metavar="COMMAND")

    common = _Parser(add_help=False)
    talk = common.add_mutually_exclusive_group()
    talk.add_argument(
        "-q", "--quiet", action="store_true", help="tell nothing on standard error but errors"
    )
    talk.add_argument(
        "-v", "--verbose", action="store_true", help="time every stage, even of a quick run"
    )
    database_files = (
        "files of sequences, one a line, each character a symbol, numbered across the files "
        "in the order given; - reads standard input"
    )
    format_option = _Parser(add_help=False)
    format_option.add_argument("--format", choices=FORMATS, default="table", help="default: table")
    symbols_option = _Parser(add_help=False)
    symbols_option.add_argument(
        "--symbols",
        choices=SYMBOL_MODES,
        default="auto",
        help="as-is mines the data's symbols as they are; sorted maps its distinct symbols, "
        "in code order, onto a, b, c, ... and tells the results in the data's symbols again; "
        "auto (the default) maps them unless they all stand from a up, where the alphabet "
        "starts",
    )
    threads_option = _Parser(add_help=False)
    threads_option.add_argument(
        "--threads",
        type=_whole(1),
        help="threads to split the work over (default: QUARN_THREADS if set, else every core "
        "this process may run on); the output is the same for any number",
    )
    cluster_options = _Parser(add_help=False)
    cluster = cluster_options.add_mutually_exclusive_group()
    cluster.add_argument(
        "--workers",
        type=_whole(1),
        metavar="N",
        help="work on a Dask cluster of N worker processes started on this machine, reachable "
        "on 127.0.0.1 only, each of --threads threads (default 1), stopped at the end; the "
        "output is the same (needs dask and distributed)",
    )
    cluster.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="work on the running Dask cluster whose scheduler listens at ADDRESS, as dask "
        "scheduler tells it (tcp://host:port); each worker reads its share of the files by "
        "the paths given and works with the threads it was started with; the output is the "
        "same",
    )
    output = _Parser(
        add_help=False, parents=[format_option, symbols_option, threads_option, cluster_options]
    )
    sources = _Parser(add_help=False)
    source = sources.add_mutually_exclusive_group(required=True)
    source.add_argument("files", nargs="*", metavar="FILE", help=database_files)
    source.add_argument(
        "--example",
        action="store_true",
        help="mine the built-in example, random sequences with planted motifs",
    )

    mine = commands.add_parser(
        "mine",
        parents=[common, output, sources, _mine_settings("up to the highest letter in the data")],
        help="find the k patterns of highest support",
        description="Find the k patterns of highest support: symbol sequences that occur in "
        "order, with bounded gaps, in many sequences. The best are listed first.",
        epilog="A pattern occurs in a sequence when its symbols stand there in order, each at "
        "its first place after the one before, the whole within duration x max-size positions "
        "and with at most duration x max-size - max-size positions between them that do not "
        "match. The column 'found_in' counts the sequences where the pattern occurs. "
        "'support' counts those where it also passes the duration test: the positions that do "
        "not match must be fewer than (duration - 1) x the length of the pattern without its "
        "last symbol, rounded down. So with --duration below 2 no pattern of two symbols has "
        "support, and with --duration 1 no pattern has.",
    )
    mine.add_argument(
        "--occurrences",
        action="store_true",
        help="add each pattern's first occurrence in each sequence, as sequence@line:start-end "
        "(sequence@file:line:start-end from several files), end excluded; sequences count "
        "from 0 across the files, lines from 1",
    )
    mine.set_defaults(run=_mine, parser=mine)

    def locate_command(
        name: str,
        summary: str,
        run: Callable[[argparse.Namespace, StageClock], None],
        epilog: str,
    ) -> argparse.ArgumentParser:
        command = commands.add_parser(
            name,
            parents=[common, output],
            help=summary,
            description=f"Print {summary}: per sequence, where it stands (its line, and its "
            "file when there are several) and the start and the end (excluded) of the first "
            "occurrence.",
            epilog=epilog,
        )
        command.add_argument("files", nargs="+", metavar="FILE", help=database_files)
        command.add_argument("pattern", metavar="PATTERN", type=_pattern_text, help="the symbols")
        command.set_defaults(run=run, parser=command)
        return command

    locate_command(
        "project",
        "where a pattern occurs exactly, within a budget of gaps",
        _project,
        "The match starts at the first appearance of the pattern's first symbol and takes each "
        "later symbol at its first appearance after the one before; it is not tried again from "
        "a later start. The span limit counts the pattern's own length, not --max-size as mine "
        "does.",
    ).add_argument(
        "--duration",
        type=_non_negative,
        default=2.0,
        help="an occurrence spans at most duration x the pattern's length (default: 2)",
    )
    locate_command(
        "project-soft",
        "where a pattern occurs approximately, by the distance of symbol codes",
        _project_soft,
        "A window of the pattern's length passes when the Euclidean distance of its symbol "
        "codes to the pattern's is below tolerance x the pattern's length; the first window "
        "that passes is the occurrence, even where a later one matches exactly.",
    ).add_argument(
        "--tolerance",
        type=_non_negative,
        required=True,
        help="a window passes when its distance to the pattern is below "
        "tolerance x the pattern's length",
    )

    series = _Parser(add_help=False)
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
    series.add_argument(
        "--window", type=_whole(1), default=32, help="values per word (default: 32)"
    )
    series.add_argument(
        "--step",
        type=_whole(1),
        help="values from one window to the next: 1 slides (default: the window, windows tumble)",
    )
    series.add_argument(
        "--segments", type=_whole(1), default=8, help="letters per word (default: 8)"
    )
    series.add_argument(
        "--letters",
        type=_whole(MIN_LETTERS, MAX_WORD_LETTERS),
        default=5,
        help="alphabet size (default: 5)",
    )
    series.add_argument(
        "--flat-threshold",
        type=_non_negative,
        default=FLAT_THRESHOLD,
        help="a window with a smaller standard deviation is flat: all middle letters "
        f"(default: {FLAT_THRESHOLD})",
    )

    sax = commands.add_parser(
        "sax",
        parents=[common, series],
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
            common,
            series,
            format_option,
            threads_option,
            _mine_settings("--letters, every letter of the words"),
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
    return parser
