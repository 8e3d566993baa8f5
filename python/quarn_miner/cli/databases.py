"""The database of the commands on sequence files: read in this process, or
by the workers of a cluster into shards, and its symbols taken as letters
or as tokens."""

import argparse
import sys
import warnings
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, cast

from quarn_miner.alphabet import FIRST_LETTER, data_alphabet
from quarn_miner.cli.options import PROGRAM, file_name, file_names
from quarn_miner.database import token_vocabulary as database_tokens
from quarn_miner.engine import Database
from quarn_miner.output import Origins
from quarn_miner.readers import InputError, check_readable, refuse_standard_input
from quarn_miner.symbols import SymbolMap, symbol_map
from quarn_miner.tables import TABLE_SUFFIXES, SkippedRowsWarning
from quarn_miner.timing import StageClock, counted
from quarn_miner.vocabulary import Token, Vocabulary

if TYPE_CHECKING:
    from distributed import Client

    from quarn_miner.distributed import DistributedDatabase

# A database in this process, or in shards on a cluster.
type CommandDatabase = Database | DistributedDatabase

# The most of each of a file's first lines read to tell whether it looks
# like a table.
HEAD_BYTES = 65536


def check_files_for_cluster(paths: list[str], *, here: bool) -> None:
    """Refuses standard input, which a cluster cannot read, and, for a
    cluster on this machine, a file that cannot be opened here."""
    refuse_standard_input(paths)
    if here:
        for path in paths:
            check_readable(path)


def read_database(
    arguments: argparse.Namespace, clock: StageClock, client: Client | None
) -> CommandDatabase:
    """The files as one database, of letters, tokens (--tokens) or events
    (--table); on a cluster, each read by the worker that holds it."""
    paths = arguments.files
    database: CommandDatabase
    if arguments.table:
        with warnings.catch_warnings(record=True) as skipped:
            warnings.simplefilter("always", SkippedRowsWarning)
            table = Database.from_table(
                paths[0],
                sequence=arguments.sequence,
                order=arguments.order,
                event=arguments.event,
                order_as_text=arguments.order_as_text,
                on_bad_rows="skip" if arguments.skip_bad_rows else "error",
            )
        for warning in skipped:
            # Rows left out of the data are told, quiet or not.
            print(f"{arguments.parser.prog}: {warning.message}", file=sys.stderr)
        clock.lap(
            f"read {counted(len(table), 'sequence')} of "
            f"{counted(len(table.vocabulary), 'distinct event')}"
        )
        database = table if client is None else _spread(client, table, clock)
    elif client is None:
        if arguments.tokens:
            _hint_table(arguments, clock)
        database = Database.from_files(paths, tokens=arguments.tokens)
        read = f"read {counted(len(database), 'sequence')}"
        if arguments.tokens:
            read += f" of {counted(len(database.vocabulary), 'distinct token')}"
        clock.lap(read)
    else:
        from quarn_miner.distributed import DistributedDatabase

        if arguments.tokens:
            _hint_table(arguments, clock)
        database = DistributedDatabase.from_files(client, paths, tokens=arguments.tokens)
        read = f"read {counted(len(database), 'sequence')}"
        if database.tokens is not None:
            read += f" of {counted(len(database.tokens), 'distinct token')}"
        clock.lap(f"{read} into {counted(len(database.sizes), 'shard')}")
    if not len(database):
        raise InputError(f"{file_names(paths)}: no sequences")
    return database


def _hint_table(arguments: argparse.Namespace, clock: StageClock) -> None:
    """Tells once when a file given to --tokens looks like an event table,
    whose every line --tokens would take as one sequence."""
    for path in arguments.files:
        why = _table_look(path)
        if why is not None:
            clock.note(
                f"{arguments.parser.prog}: {file_name(path)} looks like a table ({why}): "
                "--tokens reads each of its lines as one sequence of words; --table "
                "--sequence COLUMN --event COLUMN reads it as an event table"
            )
            return


def _table_look(path: str) -> str | None:
    """What makes the file look like an event table: a table's suffix, or
    a first line of comma-separated names that the second line, if any,
    matches cell for cell; None when nothing does, or it cannot be read."""
    suffix = next((end for end in TABLE_SUFFIXES if path.lower().endswith(end)), None)
    if suffix is not None:
        return f"its name ends in {suffix}"
    if path == "-":
        return None
    try:
        with open(path, "rb") as file:
            header, second = file.readline(HEAD_BYTES), file.readline(HEAD_BYTES)
    except OSError:
        return None
    cells = header.strip().split(b",")
    if len(cells) < 2 or not all(cell.strip() for cell in cells):
        return None
    if second.strip() and second.count(b",") != header.count(b","):
        return None
    return "a first line of comma-separated names"


def _spread(client: Client, table: Database, clock: StageClock) -> CommandDatabase:
    """A table read here, its sequences sent to the workers in shards."""
    from quarn_miner.distributed import DistributedDatabase

    database = DistributedDatabase.from_sequences(client, table)
    clock.lap(
        f"sent {counted(len(database), 'sequence')} into {counted(len(database.sizes), 'shard')}"
    )
    return database


@dataclass(frozen=True, slots=True)
class PreparedDatabase:
    """A command's database ready to search, named as messages name it:
    its symbols taken as tokens of its `vocabulary`, or as letters, on the
    alphabet by `mapping` where --symbols maps them; `symbols` are its
    distinct symbols as read."""

    database: CommandDatabase
    name: str
    vocabulary: Vocabulary | None
    mapping: SymbolMap | None
    symbols: Sequence[Token]

    @property
    def unit(self) -> str:
        """What a symbol is called: a letter or a token."""
        return "letter" if self.vocabulary is None else "token"

    def alpha(self, given: int | None) -> int:
        """The --alpha given, or by default every token, every symbol
        mapped, or the letters from a up to the highest letter of the data;
        refused past the vocabulary of the data."""
        if self.vocabulary is not None:
            alpha = given or len(self.vocabulary)
            if alpha > len(self.vocabulary):
                tokens = counted(len(self.vocabulary), "distinct token")
                raise InputError(f"{self.name}: --alpha {alpha} is above the {tokens} of the data")
            return alpha
        if given:
            return given
        return len(self.mapping.symbols) if self.mapping else _alphabet_size(self)

    def pattern(self, text: str) -> str | tuple[Token, ...]:
        """A pattern given as text, as the database takes it: mapped as its
        letters are, or its tokens, each one the data holds."""
        if self.vocabulary is None:
            return self.mapping.pattern_text(text, self.name) if self.mapping else text
        tokens = self.vocabulary.pattern_tokens(text)
        absent = [token for token in tokens if token not in self.vocabulary.index]
        if absent:
            raise InputError(f"token {absent[0]!r} of the pattern does not stand in {self.name}")
        return tokens


def _alphabet_size(prepared: PreparedDatabase) -> int:
    """The letters from a up to the highest of the distinct symbols, given
    in code order."""
    size = data_alphabet(cast(str, prepared.symbols))
    if size < 1:
        raise InputError(
            f"{prepared.name}: no symbol from {FIRST_LETTER!r} up, where the alphabet starts; "
            "give --alpha"
        )
    return size


def prepared_database(
    database: CommandDatabase, name: str, arguments: argparse.Namespace, clock: StageClock
) -> PreparedDatabase:
    """The database read, its symbols taken as --symbols says: letters
    mapped onto the alphabet (told on standard error when --symbols auto
    maps them), or tokens as they are."""
    vocabulary = (
        database_tokens(database) if isinstance(database, Database) else database.token_vocabulary
    )
    if vocabulary is not None:
        return PreparedDatabase(database, name, vocabulary, None, vocabulary.tokens)
    symbols = database.distinct_symbols
    mapping = symbol_map(symbols, arguments.symbols, name)
    if mapping and arguments.symbols == "auto":
        clock.note(
            f"{PROGRAM}: the symbols {mapping.symbols} of {name} are taken as "
            f"{mapping.letters}; --symbols as-is keeps them as they are"
        )
    if mapping:
        database = _translated(database, mapping)
    return PreparedDatabase(database, name, None, mapping, symbols)


def _translated(database: CommandDatabase, mapping: SymbolMap) -> CommandDatabase:
    """The database on the alphabet; a cluster's is translated on its shards."""
    if isinstance(database, Database):
        return mapping.database(database)
    database.translate(mapping.table)
    return database


def origins_of(database: CommandDatabase, indices: Iterable[int]) -> Origins:
    """Where the sequences of `indices` stand in their files; a cluster's
    shards tell it for those sequences only, all at once."""
    return database if isinstance(database, Database) else database.origins(indices)
