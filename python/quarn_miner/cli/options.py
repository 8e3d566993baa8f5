"""What the commands share: the parser, the types and groups of their
options, the checks across options, and the settings that options make."""

import argparse
import sys
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from typing import NoReturn, TextIO

from quarn_miner.alphabet import LAST_CODE
from quarn_miner.checks import (
    INT32_MIN,
    MAX_THREADS,
    default_threads,
    non_negative_problem,
    whole_number_problem,
)
from quarn_miner.output import FORMATS
from quarn_miner.readers import STDIN_NAME, InputError
from quarn_miner.settings import DEFAULT_SETTINGS, SETTING_BOUNDS, MineSettings, sizes_problem
from quarn_miner.symbols import SYMBOL_MODES

PROGRAM = "quarn-miner"
FILES_HELP = (
    "files of sequences, one a line, each character a symbol (with --tokens, each word), "
    "numbered across the files in the order given; - reads standard input; with --table, one "
    "event table"
)


class CommandParser(argparse.ArgumentParser):
    """Reports every usage error as one line, with exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message}\n")


class OutputError(Exception):
    """Standard output could not be written; the OSError is its cause."""


@contextmanager
def standard_output() -> Iterator[TextIO]:
    """Standard output, to write a command's answer to, written out at the
    end; a failure to write it is an `OutputError`, told apart from the
    failures of the work before it."""
    try:
        yield sys.stdout
        sys.stdout.flush()
    except OSError as error:
        raise OutputError(error.strerror or str(error)) from error


# Where each command module adds its commands.
type Commands = argparse._SubParsersAction[CommandParser]


def whole(low: int, high: int | None = None) -> Callable[[str], int]:
    """An argument type: a whole number from `low`, up to `high` if given and
    never past the largest the native code takes."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        problem = whole_number_problem(value, low, high)
        if problem is not None:
            raise argparse.ArgumentTypeError(problem)
        return value

    return parse


def non_negative(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    problem = non_negative_problem(value, text)
    if problem is not None:
        raise argparse.ArgumentTypeError(problem)
    return value


def pattern_text(text: str) -> str:
    if not text.strip():
        raise argparse.ArgumentTypeError("the pattern is empty")
    return text


def letters_pattern_problem(text: str) -> str | None:
    """What is wrong with a pattern of letters; None when nothing is."""
    above = [symbol for symbol in text if ord(symbol) > LAST_CODE]
    if above:
        return f"symbol {above[0]!r} (code {ord(above[0])}) is above code {LAST_CODE}"
    return None


def talk_options() -> CommandParser:
    """-q and -v, of every command."""
    talk_parser = CommandParser(add_help=False)
    talk = talk_parser.add_mutually_exclusive_group()
    talk.add_argument(
        "-q", "--quiet", action="store_true", help="tell nothing on standard error but errors"
    )
    talk.add_argument(
        "-v", "--verbose", action="store_true", help="time every stage, even of a quick run"
    )
    return talk_parser


def format_option() -> CommandParser:
    option = CommandParser(add_help=False)
    option.add_argument("--format", choices=FORMATS, default="table", help="default: table")
    return option


def threads_option() -> CommandParser:
    option = CommandParser(add_help=False)
    option.add_argument(
        "--threads",
        type=whole(1, MAX_THREADS),
        help="threads to split the work over (default: QUARN_THREADS if set, else every core "
        "this process may run on; never more than those cores); the output is the same for "
        "any number",
    )
    return option


def database_options() -> CommandParser:
    """The options of the commands on sequence files: the format, how to
    take the symbols, and where to work, over threads or on a cluster."""
    symbols = CommandParser(add_help=False)
    symbols.add_argument(
        "--symbols",
        choices=SYMBOL_MODES,
        default="auto",
        help="letters only: as-is mines the data's symbols as they are; sorted maps its "
        "distinct symbols, in code order, onto a, b, c, ... and tells the results in the data's "
        "symbols again; "
        "auto (the default) maps them unless they all stand from a up, where the alphabet "
        "starts",
    )
    cluster_options = CommandParser(add_help=False)
    cluster = cluster_options.add_mutually_exclusive_group()
    cluster.add_argument(
        "--workers",
        type=whole(1),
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
    return CommandParser(
        add_help=False,
        parents=[format_option(), vocabulary_options(), symbols, threads_option(), cluster_options],
    )


def vocabulary_options() -> CommandParser:
    """How the files hold their sequences: letters, lines of tokens, or an
    event table."""
    vocabulary = CommandParser(add_help=False)
    kind = vocabulary.add_mutually_exclusive_group()
    kind.add_argument(
        "--tokens",
        action="store_true",
        help="each line a sequence of words separated by white space, each word a symbol (a "
        "token), every line with a word a sequence (# starts no comment: a hashtag is a "
        "word); any number of distinct tokens, coded by their sorted order: by number when "
        "every one is a whole number, else by code point",
    )
    kind.add_argument(
        "--table",
        action="store_true",
        help="FILE is an event table (.csv, .csv.gz or .parquet; Parquet needs pyarrow): its "
        "rows grouped by --sequence into sequences, in order of --order, each --event a "
        "token; sequences are named by their ids in the table",
    )
    for option, what in (
        ("--sequence", "the table's column of sequence ids (with --table)"),
        (
            "--order",
            "the column the rows of a sequence are ordered by; ties, and rows without "
            "it, keep the table's order (with --table)",
        ),
        ("--event", "the table's column of events (with --table)"),
    ):
        vocabulary.add_argument(option, metavar="COLUMN", help=what)
    vocabulary.add_argument(
        "--order-as-text",
        action="store_true",
        help="order the --order column as text, by code point, not as numbers or ISO-8601 "
        "times (with --table)",
    )
    vocabulary.add_argument(
        "--skip-bad-rows",
        action="store_true",
        help="read the table without its bad rows (an empty cell, an order of no kind), "
        "telling how many were skipped, rather than refusing it (with --table)",
    )
    return vocabulary


def check_vocabulary_options(arguments: argparse.Namespace) -> None:
    """--table needs its columns and takes one file; the columns and how to
    read them go with --table only."""
    columns = [
        f"--{name.replace('_', '-')}"
        for name in ("sequence", "order", "event", "order_as_text", "skip_bad_rows")
        if getattr(arguments, name)
    ]
    if not arguments.table:
        if columns:
            arguments.parser.error(f"{columns[0]} goes with --table")
        return
    for name in ("sequence", "event"):
        if getattr(arguments, name) is None:
            arguments.parser.error(f"--table needs --{name} COLUMN")
    if len(arguments.files) != 1 or arguments.files == ["-"]:
        arguments.parser.error("--table reads one table file, not standard input")


def mine_settings(alpha_default: str, *, tokens: bool = False) -> CommandParser:
    """The options of a search, for the commands that mine; each tells the
    default of --alpha its own way. With `tokens`, --alpha takes any whole
    number here, and `check_alpha` bounds it for the data."""
    settings = CommandParser(add_help=False)
    settings.add_argument(
        "--alpha",
        type=whole(INT32_MIN) if tokens else whole(*SETTING_BOUNDS["alpha"]),
        help="alphabet size, letters from a: the first symbol of a pattern is one of them; "
        f"the symbols after it may be any in the data (default: {alpha_default})"
        + (
            "; with --tokens or --table, the first ALPHA tokens in sorted order, up to the "
            "number of distinct tokens (default: all of them)"
            if tokens
            else ""
        ),
    )
    settings.add_argument(
        "--min-size",
        type=whole(*SETTING_BOUNDS["min_size"]),
        default=DEFAULT_SETTINGS["min_size"],
        help="least pattern length (default: %(default)d; shorter patterns are found almost "
        "anywhere)",
    )
    settings.add_argument(
        "--max-size",
        type=whole(*SETTING_BOUNDS["max_size"]),
        default=DEFAULT_SETTINGS["max_size"],
        help="greatest pattern length (default: %(default)d)",
    )
    settings.add_argument(
        "--duration",
        type=non_negative,
        default=DEFAULT_SETTINGS["duration"],
        help="an occurrence spans at most duration x max-size positions (default: %(default)g)",
    )
    settings.add_argument(
        "-k",
        type=whole(*SETTING_BOUNDS["k"]),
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


def check_sizes(arguments: argparse.Namespace) -> None:
    problem = sizes_problem(arguments.min_size, arguments.max_size, ("--min-size", "--max-size"))
    if problem is not None:
        arguments.parser.error(problem)


def check_alpha(arguments: argparse.Namespace) -> None:
    """--alpha within the letters an alphabet holds, on letters; at least
    1 on tokens, whose vocabulary bounds it once read."""
    low, high = SETTING_BOUNDS["alpha"]
    if arguments.alpha is None:
        return
    if arguments.tokens or arguments.table:
        if arguments.alpha < low:
            arguments.parser.error(
                f"argument --alpha: must be from {low} to the number of distinct tokens, not "
                f"{arguments.alpha}"
            )
        return
    problem = whole_number_problem(arguments.alpha, low, high)
    if problem is not None:
        arguments.parser.error(f"argument --alpha: {problem}")


def check_standard_input_once(arguments: argparse.Namespace) -> None:
    """Standard input can be read only once: - among the files twice would
    read it, and then nothing."""
    if arguments.files.count("-") > 1:
        arguments.parser.error(
            "argument FILE: - is given more than once: standard input can be read only once"
        )


def check_threads_without_scheduler(arguments: argparse.Namespace) -> None:
    if arguments.scheduler is not None and arguments.threads is not None:
        arguments.parser.error(
            "--threads does not go with --scheduler: each worker works with the threads it "
            "was started with"
        )


def check_min_size_within_segments(arguments: argparse.Namespace) -> None:
    if arguments.min_size > arguments.segments:
        arguments.parser.error(
            f"--min-size {arguments.min_size} is above --segments {arguments.segments}: "
            "no word holds a pattern that long"
        )


def check_segments_within_window(arguments: argparse.Namespace) -> None:
    if arguments.segments > arguments.window:
        arguments.parser.error(
            f"--segments {arguments.segments} is above --window {arguments.window}"
        )


def search_settings(arguments: argparse.Namespace, alpha: int) -> MineSettings:
    """The mine settings given, over `alpha` letters."""
    return MineSettings(
        alpha=alpha,
        min_size=arguments.min_size,
        max_size=arguments.max_size,
        duration=arguments.duration,
        k=arguments.k,
        sort_alpha=arguments.sort_alpha,
    )


def thread_count(arguments: argparse.Namespace) -> int:
    """The --threads given, else the default, whose setting may be wrong."""
    if arguments.threads is not None:
        return int(arguments.threads)
    try:
        return default_threads()
    except ValueError as error:
        raise InputError(str(error)) from None


def file_name(path: str) -> str:
    return STDIN_NAME if path == "-" else path


def file_names(paths: list[str]) -> str:
    return ", ".join(file_name(path) for path in paths)
