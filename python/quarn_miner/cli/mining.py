"""The mine command: the k patterns of highest support in sequence files."""

import argparse
import sys
from typing import TYPE_CHECKING

from quarn_miner.cli.cluster import cluster_client
from quarn_miner.cli.databases import (
    CommandDatabase,
    PreparedDatabase,
    origins_of,
    prepared_database,
    read_database,
)
from quarn_miner.cli.options import (
    FILES_HELP,
    PROGRAM,
    CommandParser,
    Commands,
    check_alpha,
    check_sizes,
    check_standard_input_once,
    check_vocabulary_options,
    database_options,
    file_names,
    mine_settings,
    search_settings,
    standard_output,
    talk_options,
    thread_count,
)
from quarn_miner.engine import Database, Progress, mine
from quarn_miner.output import pattern_rows, write_patterns
from quarn_miner.planted import EXAMPLE_MOTIFS, example_database
from quarn_miner.results import MinedPattern, MineResult
from quarn_miner.timing import StageClock, counted, shown_progress

if TYPE_CHECKING:
    from distributed import Client


def add_mine_command(commands: Commands) -> None:
    sources = CommandParser(add_help=False)
    source = sources.add_mutually_exclusive_group(required=True)
    source.add_argument("files", nargs="*", metavar="FILE", help=FILES_HELP)
    source.add_argument(
        "--example",
        action="store_true",
        help="mine the built-in example, random sequences with planted motifs",
    )
    command = commands.add_parser(
        "mine",
        parents=[
            talk_options(),
            database_options(),
            sources,
            mine_settings("up to the highest letter in the data", tokens=True),
        ],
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
    command.add_argument(
        "--occurrences",
        action="store_true",
        help="add each pattern's first occurrence in each sequence, as sequence@line:start-end "
        "(sequence@file:line:start-end from several files), end excluded; sequences count "
        "from 0 across the files, lines from 1. An occurrence that counts towards the "
        'support is marked * ("counted" in JSON)',
    )
    command.set_defaults(run=_mine, parser=command)


def _mine(arguments: argparse.Namespace, clock: StageClock) -> None:
    check_sizes(arguments)
    check_standard_input_once(arguments)
    if arguments.example and (arguments.tokens or arguments.table):
        arguments.parser.error("--example is letters: it goes without --tokens and --table")
    check_vocabulary_options(arguments)
    check_alpha(arguments)
    with cluster_client(arguments, clock) as client:
        _mine_on(client, arguments, clock)


def _mine_on(client: Client | None, arguments: argparse.Namespace, clock: StageClock) -> None:
    """Mines on the cluster of `client`, or in this process without one."""
    threads = None if client else thread_count(arguments)
    read, name = _mined_database(client, arguments, clock)
    prepared = prepared_database(read, name, arguments, clock)
    patterns = _mined(prepared, arguments, threads, clock)
    _write(patterns, prepared, arguments, clock)


def _mined(
    prepared: PreparedDatabase,
    arguments: argparse.Namespace,
    threads: int | None,
    clock: StageClock,
) -> MineResult[MinedPattern]:
    """The patterns the search finds, in the data's own symbols, told on
    standard error when there are none to show."""
    database, mapping = prepared.database, prepared.mapping
    alpha = prepared.alpha(arguments.alpha)
    progress = Progress()
    with shown_progress(sys.stderr, progress, enabled=not arguments.quiet):
        patterns = mine(
            database,
            settings=search_settings(arguments, alpha),
            exact=not arguments.best_first,
            threads=threads,
            progress=progress,
            # --symbols has taken them already.
            symbols="as-is",
        )
    if mapping:
        patterns = MineResult(
            (mapping.back(pattern) for pattern in patterns), settings=patterns.settings
        )
    mined = f"mined {counted(len(patterns), 'pattern')} over {counted(alpha, prepared.unit)}"
    if not isinstance(database, Database):
        mined += f" with {counted(database.round_trips, 'round trip')}"
    clock.lap(mined)
    if not patterns:
        clock.note(
            f"{PROGRAM} mine: no pattern of {arguments.min_size} to {arguments.max_size} symbols "
            f"occurs in {prepared.name}; try a smaller --min-size or a larger --duration"
        )
    elif all(pattern.support == 0 for pattern in patterns):
        clock.note(
            f"{PROGRAM} mine: every listed support is 0: support counts only occurrences with "
            "fewer unmatched positions than (duration - 1) x the pattern's length without its "
            f"last symbol, and with --duration {arguments.duration:g} none has; with a "
            "--duration of 2 or more, occurrences without gaps count"
        )
    return patterns


def _write(
    patterns: MineResult[MinedPattern],
    prepared: PreparedDatabase,
    arguments: argparse.Namespace,
    clock: StageClock,
) -> None:
    """Writes the patterns, best first, to standard output."""
    # Patterns come by ascending support; a reader wants the best first.
    ordered = patterns if arguments.sort_alpha else reversed(patterns)
    mined_rows = pattern_rows(ordered, with_occurrences=arguments.occurrences)
    origins = (
        origins_of(
            prepared.database, (found.sequence for row in mined_rows for found in row.occurrences)
        )
        if arguments.occurrences
        else None
    )
    with standard_output() as output:
        write_patterns(
            mined_rows,
            output,
            arguments.format,
            arguments.occurrences,
            origins,
            duration=arguments.duration,
        )
    clock.lap(f"wrote {counted(len(patterns), 'pattern')}")


def _mined_database(
    client: Client | None, arguments: argparse.Namespace, clock: StageClock
) -> tuple[CommandDatabase, str]:
    """The database to mine, the built-in example or the files, and its
    name."""
    if not arguments.example:
        return read_database(arguments, clock, client), file_names(arguments.files)
    rows = example_database()
    clock.note(
        f"built-in example: {len(rows)} sequences of {len(rows[0])} letters, "
        f"planted motifs {', '.join(EXAMPLE_MOTIFS)}"
    )
    example = Database(rows)
    database: CommandDatabase = example
    if client:
        from quarn_miner.distributed import DistributedDatabase

        database = DistributedDatabase.from_sequences(client, example)
    clock.lap(f"made {counted(len(database), 'sequence')}")
    return database, "the built-in example"
