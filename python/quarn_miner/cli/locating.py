"""The commands that locate a pattern in sequence files: project and
project-soft."""

import argparse
import os
from collections.abc import Callable
from functools import partial
from typing import cast

from quarn_miner.cli.cluster import cluster_client
from quarn_miner.cli.databases import (
    PreparedDatabase,
    origins_of,
    prepared_database,
    read_database,
)
from quarn_miner.cli.options import (
    FILES_HELP,
    Commands,
    check_standard_input_once,
    check_vocabulary_options,
    database_options,
    file_names,
    letters_pattern_problem,
    non_negative,
    pattern_text,
    standard_output,
    talk_options,
    thread_count,
)
from quarn_miner.engine import Occurrences, project, project_soft
from quarn_miner.output import occurrences, write_occurrences
from quarn_miner.timing import StageClock, counted
from quarn_miner.vocabulary import Token, pattern_words


def add_locate_commands(commands: Commands) -> None:
    _add_command(
        commands,
        "project",
        "where a pattern occurs exactly, within a budget of gaps",
        _project,
        _none_within_duration,
        "The match starts at the first appearance of the pattern's first symbol and takes each "
        "later symbol at its first appearance after the one before; it is not tried again from "
        "a later start. The span limit counts the pattern's own length, not --max-size as mine "
        "does.",
    ).add_argument(
        "--duration",
        type=non_negative,
        default=2.0,
        help="an occurrence spans at most duration x the pattern's length (default: 2)",
    )
    _add_command(
        commands,
        "project-soft",
        "where a pattern occurs approximately, by the distance of symbol codes",
        _project_soft,
        _none_within_tolerance,
        "A window of the pattern's length passes when the Euclidean distance of its symbol "
        "codes to the pattern's is below tolerance x the pattern's length; the first window "
        "that passes is the occurrence, even where a later one matches exactly. With --tokens "
        "or --table a token's code is its place in the sorted order of the distinct tokens: "
        "numerically when every token is a whole number (a table's column of whole numbers, or "
        "words of decimal digits after an optional sign; 09 and 9 stay two tokens, side by "
        "side), else by code point: the distance means something where that order does, as "
        "for ordered levels; between names it is that of their places in the alphabet.",
    ).add_argument(
        "--tolerance",
        type=non_negative,
        required=True,
        help="a window passes when its distance to the pattern is below "
        "tolerance x the pattern's length",
    )


def _add_command(
    commands: Commands,
    name: str,
    summary: str,
    run: Callable[[argparse.Namespace, StageClock], None],
    none_within: Callable[[argparse.Namespace, int, str], str],
    epilog: str,
) -> argparse.ArgumentParser:
    """A locate command; `none_within` tells why no occurrence comes
    within its measure, given the pattern's length and the files' name."""
    command = commands.add_parser(
        name,
        parents=[talk_options(), database_options()],
        help=summary,
        description=f"Print {summary}: per sequence, where it stands (its line, and its "
        "file when there are several) and the start and the end (excluded) of the first "
        "occurrence.",
        epilog=epilog,
    )
    command.add_argument("files", nargs="+", metavar="FILE", help=FILES_HELP)
    command.add_argument(
        "pattern",
        metavar="PATTERN",
        type=pattern_text,
        help="the symbols; with --tokens or --table, the tokens separated by white space, in "
        "one argument, a token that holds white space or a quote quoted as a shell quotes it "
        "(\"'Page View' cart\"), as the output writes it",
    )
    command.set_defaults(run=run, parser=command, none_within=none_within)
    return command


def _project(arguments: argparse.Namespace, clock: StageClock) -> None:
    _locate(arguments, clock, partial(project, duration=arguments.duration))


def _project_soft(arguments: argparse.Namespace, clock: StageClock) -> None:
    _locate(arguments, clock, partial(project_soft, tolerance=arguments.tolerance))


def _locate(
    arguments: argparse.Namespace,
    clock: StageClock,
    locate: Callable[..., Occurrences],
) -> None:
    check_standard_input_once(arguments)
    check_vocabulary_options(arguments)
    on_tokens = arguments.tokens or arguments.table
    if not on_tokens and (problem := letters_pattern_problem(arguments.pattern)):
        arguments.parser.error(f"argument PATTERN: {problem}")
    if on_tokens:
        try:
            pattern_words(arguments.pattern)
        except ValueError as error:
            arguments.parser.error(f"argument PATTERN: {error}")
    with cluster_client(arguments, clock) as client:
        threads = None if client else thread_count(arguments)
        name = file_names(arguments.files)
        prepared = prepared_database(
            read_database(arguments, clock, client), name, arguments, clock
        )
        pattern = prepared.pattern(arguments.pattern)
        found = occurrences(locate(prepared.database, pattern, threads=threads))
        clock.lap(
            f"found {arguments.pattern} in {len(found)} of "
            f"{counted(len(prepared.database), 'sequence')}"
        )
        if not found:
            clock.note(f"{arguments.parser.prog}: {_why_nothing(arguments, pattern, prepared)}")
        origins = origins_of(prepared.database, (occurrence.sequence for occurrence in found))
        with standard_output() as output:
            write_occurrences(found, output, arguments.format, origins)
        clock.lap(f"wrote {counted(len(found), 'occurrence')}")


def _why_nothing(
    arguments: argparse.Namespace, pattern: str | tuple[Token, ...], prepared: PreparedDatabase
) -> str:
    """Why no sequence of the database holds the pattern."""
    if os.path.isfile(arguments.pattern):
        return (
            f"{pattern} is taken as the pattern, and it is also a file: give the files first, "
            "then the pattern"
        )
    known = set(prepared.symbols)
    absent = [symbol for symbol in pattern if symbol not in known]
    if absent:
        return (
            f"symbol {absent[0]!r} of the pattern {arguments.pattern} does not stand in "
            f"{prepared.name}"
        )
    return cast(str, arguments.none_within(arguments, len(pattern), prepared.name))


def _none_within_duration(arguments: argparse.Namespace, length: int, name: str) -> str:
    return (
        f"no sequence of {name} holds {arguments.pattern} within --duration "
        f"{arguments.duration:g} x "
        f"{length} positions; try a larger --duration"
    )


def _none_within_tolerance(arguments: argparse.Namespace, length: int, name: str) -> str:
    if arguments.tolerance == 0:
        return (
            "with --tolerance 0 no window passes: a window passes when its distance to the "
            "pattern is below tolerance x the pattern's length"
        )
    return (
        f"no window of {name} comes within --tolerance {arguments.tolerance:g} x "
        f"{length} of {arguments.pattern}; try a larger --tolerance"
    )
