"""The quarn-miner command line: mine, project, project-soft, sax and motifs.

Each group of commands has its module, with its parsers and what they run;
`options` holds what they share.
"""

import argparse
import io
import os
import sys
from collections.abc import Sequence
from typing import Any

from quarn_miner import __version__
from quarn_miner.cli.locating import add_locate_commands
from quarn_miner.cli.mining import add_mine_command
from quarn_miner.cli.options import PROGRAM, CommandParser, OutputError
from quarn_miner.cli.series import add_series_commands
from quarn_miner.readers import InputError
from quarn_miner.timing import StageClock

__all__ = ["main"]


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line `quarn-miner` on `argv` (by default the
    process's arguments) and returns its exit status: 0 when done, 1 when
    the output could not be written, 130 when interrupted; a usage or input
    error raises SystemExit with status 2, as argparse does:
        main(["mine", "--example"])"""
    parser = _parser()
    arguments = parser.parse_args(argv)
    if sys.stdout is None:
        # Closed, as `>&-` leaves it: no answer could be given.
        print(
            f"{PROGRAM}: error: cannot write the output: standard output is closed", file=sys.stderr
        )
        return 1
    clock = StageClock(sys.stderr, quiet=arguments.quiet, verbose=arguments.verbose)
    if isinstance(sys.stdout, io.TextIOWrapper):
        # A file name that is no UTF-8 is written as the bytes it was given.
        sys.stdout.reconfigure(errors="surrogateescape")
    try:
        arguments.run(arguments, clock)
    except InputError as error:
        arguments.parser.error(str(error))
    except OutputError as error:
        _drop_unwritten_output()
        # A reader that left early, as `| head` does, needs no word.
        if not isinstance(error.__cause__, BrokenPipeError):
            print(f"{PROGRAM}: error: cannot write the output: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


def _drop_unwritten_output() -> None:
    """Points standard output at nothing, so that what could not be written is
    not tried again at exit."""
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def _parser() -> CommandParser:
    parser = CommandParser(
        prog=PROGRAM,
        description="Mine top-k sequential patterns and locate patterns in symbol sequences.",
    )
    parser.add_argument("--version", action=_VersionAction)
    commands = parser.add_subparsers(title="commands", required=True, metavar="COMMAND")
    add_mine_command(commands)
    add_locate_commands(commands)
    add_series_commands(commands)
    return parser


class _VersionAction(argparse.Action):
    """Prints the version installed and exits. The metadata is read only
    when asked: looking for it would slow every other run."""

    def __init__(self, option_strings: Sequence[str], dest: str) -> None:
        super().__init__(
            option_strings,
            dest,
            nargs=0,
            default=argparse.SUPPRESS,
            help="show program's version number and exit",
        )

    def __call__(
        self,
        parser: argparse.ArgumentParser,
        namespace: argparse.Namespace,
        values: str | Sequence[Any] | None,
        option_string: str | None = None,
    ) -> None:
        import importlib.metadata

        try:
            version = importlib.metadata.version("quarn-miner")
        except importlib.metadata.PackageNotFoundError:
            # Run from a build tree, uninstalled: the package's own.
            version = __version__
        print(f"{PROGRAM} {version}")
        parser.exit()
