"""Mining results as rows, and rows as an aligned table, CSV or JSON."""

import csv
import json
from array import array
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import (
    TYPE_CHECKING,
    Any,
    Literal,
    NamedTuple,
    Protocol,
    TextIO,
    cast,
    runtime_checkable,
)

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner.checks import real_number
from quarn_miner.results import MinedPattern, MineResult, best_first, found_in, pattern_text
from quarn_miner.vocabulary import Token

if TYPE_CHECKING:
    import pandas

# A pattern of a `mine` result: the engine's, or the module's own.
type AnyPattern = MinedPattern | Pattern

type Format = Literal["table", "csv", "json"]
FORMATS: tuple[Format, ...] = ("table", "csv", "json")


class Occurrence(NamedTuple):
    """Where a pattern occurs in one sequence: from start up to, not
    including, end."""

    sequence: int
    start: int
    end: int


@dataclass(frozen=True, slots=True)
class PatternRow:
    """One mined pattern, ready for printing: its symbols (a str of
    letters, or a tuple of tokens), `found_in` counts the sequences where it
    occurs within the window, `occurrences` holds its first occurrence in
    each, by sequence."""

    pattern: str | tuple[Token, ...]
    length: int
    support: int
    found_in: int
    occurrences: tuple[Occurrence, ...]


class Origins(Protocol):
    """Where the sequences of a database stand in the files they were read
    from, as a `Database` read from files tells it."""

    @property
    def files(self) -> list[str]: ...
    def origin(self, index: int) -> tuple[str, int] | None: ...


def occurrences(projection: Mapping[int, tuple[int, int]]) -> tuple[Occurrence, ...]:
    """A projection's occurrences in the order of the sequences, read from
    its columns where it has them (an `Occurrences`)."""
    sequences, starts, ends = projection_columns(projection)
    return tuple(
        Occurrence(*entry) for entry in zip(list(sequences), list(starts), list(ends), strict=True)
    )


@runtime_checkable
class Columns(Protocol):
    """A projection that reads as columns: an `Occurrences`, or a cluster's
    projection that fetches one."""

    @property
    def sequences(self) -> memoryview: ...
    @property
    def starts(self) -> memoryview: ...
    @property
    def ends(self) -> memoryview: ...


def projection_columns(
    projection: Mapping[int, tuple[int, int]],
) -> tuple[Sequence[int], Sequence[int], Sequence[int]]:
    """The sequences, starts and ends of a projection, by sequence: views of
    its columns where it has them."""
    if isinstance(projection, Columns):
        return projection.sequences, projection.starts, projection.ends
    sequences = sorted(projection)
    starts = [projection[sequence][0] for sequence in sequences]
    ends = [projection[sequence][1] for sequence in sequences]
    return sequences, starts, ends


def pattern_rows(
    patterns: Iterable[AnyPattern], *, with_occurrences: bool = True
) -> list[PatternRow]:
    """One row per pattern of a `mine` result (the engine's `MinedPattern`
    or the module's `Pattern`), in the order given; without
    `with_occurrences`, each row's `occurrences` stays empty, which spares
    reading projections of many thousand sequences."""
    rows = []
    for pattern in patterns:
        symbols = pattern.pattern
        rows.append(
            PatternRow(
                pattern=symbols if isinstance(symbols, tuple) else "".join(symbols),
                length=len(symbols),
                support=pattern.support,
                found_in=found_in(pattern),
                occurrences=occurrences(pattern.projection) if with_occurrences else (),
            )
        )
    return rows


def _pandas() -> Any:
    try:
        import pandas
    except ModuleNotFoundError:
        raise ModuleNotFoundError(
            "to_dataframe needs pandas: install it, or quarn-miner[dataframe]"
        ) from None
    return pandas


def occurrence_table(
    patterns: Iterable[AnyPattern],
    *,
    duration: float | None = None,
    database: Identified | None = None,
) -> pandas.DataFrame:
    """The occurrences of a `mine` result as one long pandas DataFrame, to
    join with data of one's own: a row per pattern and sequence where it
    occurs, patterns in the order given and sequences ascending, with the
    columns `pattern` (its symbols as `to_dataframe` gives them: a str of
    letters, a tuple of tokens), `sequence`, `start`, `end` (excluded) and
    `counted`, whether the occurrence counts towards the pattern's support,
    as the search counted it with the duration the result was mined with
    (`MineResult.settings`). Patterns that are no `MineResult` (a slice of
    one, the module's) need that `duration`; given with a result, it must
    be the result's, else a ValueError. With the `database` mined, each
    sequence's id follows `sequence`, as `sequence_columns` tells. Needs
    pandas.

        >>> found = mine(["abcab", "bcabc", "cabca", "abcca"], alpha=3, min_size=3,
        ...              max_size=4, duration=1.5, k=2)
        >>> occurrence_table(found)
          pattern  sequence  start  end  counted
        0     bca         0      1    4     True
        1     bca         1      0    3     True
        2     bca         2      2    5     True
        3     bca         3      1    5    False
        4     abc         0      0    3     True
        5     abc         1      2    5     True
        6     abc         2      1    4     True
        7     abc         3      0    3     True"""
    pandas = _pandas()
    import numpy

    mined_with = _mined_duration(patterns, duration)
    texts: list[str | tuple[Token, ...]] = []
    sizes: list[int] = []
    columns: list[list[numpy.ndarray]] = [[], [], [], []]
    for pattern in patterns:
        symbols = pattern.pattern
        texts.append(symbols if isinstance(symbols, tuple) else "".join(symbols))
        sequences, starts, ends = (
            numpy.asarray(column, dtype=numpy.int32)
            for column in projection_columns(pattern.projection)
        )
        sizes.append(len(sequences))
        counted = numpy.frombuffer(
            _engine.counted_towards_support(
                starts, ends, length=len(pattern.pattern), duration=mined_with
            ),
            dtype=bool,
        )
        for found, column in zip(columns, (sequences, starts, ends, counted), strict=True):
            found.append(column)
    empty = (numpy.int32, numpy.int32, numpy.int32, bool)
    sequence, start, end, counted = (
        numpy.concatenate(found) if found else numpy.array([], dtype=kind)
        for found, kind in zip(columns, empty, strict=True)
    )
    # Filled one by one: numpy would make tuples of one length a 2-D array.
    symbols_of = numpy.empty(len(texts), dtype=object)
    for index, text in enumerate(texts):
        symbols_of[index] = text
    return pandas.DataFrame(
        {
            "pattern": pandas.Series(numpy.repeat(symbols_of, sizes)),
            "sequence": sequence,
            **(sequence_columns(database, sequence) if database is not None else {}),
            "start": start,
            "end": end,
            "counted": counted,
        }
    )


class Identified(Protocol):
    """A database that may tell where its sequences come from: a `Database`
    or a `DistributedDatabase`."""

    @property
    def files(self) -> list[str]: ...
    @property
    def sequence_ids(self) -> tuple[object, ...] | None: ...
    def origin(self, index: int) -> tuple[str, int] | None: ...
    def __len__(self) -> int: ...


def sequence_columns(database: Identified, sequences: Any) -> dict[str, Any]:
    """The columns that name each of `sequences` (an int column) in the
    user's data, to join on: `sequence_id`, its id in the table the
    database was read from, of the type pandas gives the table's ids; or
    `file` and `line` (from 1) for a database read from files; none for one
    of rows. A sequence the database does not hold is a ValueError."""
    import numpy

    pandas = _pandas()
    numbers = numpy.asarray(sequences, dtype=numpy.int64)
    size = len(database)
    if len(numbers) and not (int(numbers.min()) >= 0 and int(numbers.max()) < size):
        outside = int(numbers.max()) if int(numbers.max()) >= size else int(numbers.min())
        raise ValueError(
            f"sequence {outside} is not in the database of {size} sequences: the occurrences "
            "were found in another"
        )
    ids = database.sequence_ids
    if ids is not None:
        return {"sequence_id": pandas.Series(ids).take(numbers).reset_index(drop=True)}
    if not database.files:
        return {}
    distinct = numpy.unique(numbers).tolist()
    # A cluster's database fetches them all in one round trip.
    fetch = getattr(database, "origins", None)
    where: Origins = fetch(distinct) if fetch is not None else database
    # Every sequence of a database read from files has its file and line.
    origin_of = {number: cast(tuple[str, int], where.origin(number)) for number in distinct}
    files = [origin_of[number][0] for number in numbers.tolist()]
    lines = [origin_of[number][1] for number in numbers.tolist()]
    return {
        "file": pandas.Series(files, dtype=object),
        "line": pandas.Series(lines, dtype="int64"),
    }


def _mined_duration(patterns: Iterable[AnyPattern], duration: float | None) -> float:
    """The duration the patterns were mined with: their `MineResult`'s, or
    `duration`, which must then be the same."""
    settings = patterns.settings if isinstance(patterns, MineResult) else None
    given = None if duration is None else real_number("duration", duration)
    if settings is None:
        if given is None:
            raise TypeError(
                "occurrence_table needs the duration the patterns were mined with: give the "
                "MineResult that mine returned, or duration"
            )
        return given
    if given is not None and given != settings.duration:
        raise ValueError(
            f"duration {given!r} is not the {settings.duration!r} that the result was mined with"
        )
    return settings.duration


def to_dataframe(patterns: Iterable[AnyPattern]) -> pandas.DataFrame:
    """A `mine` result as a pandas DataFrame, one row per pattern with the
    columns of `PatternRow`, best first: by descending support, equal
    supports alphabetically, whatever the order given (a `mine` result
    lists the weakest first; `pattern_rows` keeps the order given).

        >>> result = mine(["abcab", "bcabc", "cabca", "abcca"], alpha=3, min_size=3,
        ...               max_size=5, duration=2.0, k=4)
        >>> to_dataframe(result)[["pattern", "support", "found_in"]]
          pattern  support  found_in
        0     abc        4         4
        1     bca        4         4
        2    abca        3         3
        3     cab        3         3

    Needs pandas."""
    pandas = _pandas()
    rows = pattern_rows(best_first(patterns))
    columns = {
        "pattern": pandas.Series([row.pattern for row in rows], dtype=object),
        "length": pandas.Series([row.length for row in rows], dtype="int64"),
        "support": pandas.Series([row.support for row in rows], dtype="int64"),
        "found_in": pandas.Series([row.found_in for row in rows], dtype="int64"),
        "occurrences": pandas.Series([row.occurrences for row in rows], dtype=object),
    }
    return pandas.DataFrame(columns)


def write_patterns(
    rows: Sequence[PatternRow],
    stream: TextIO,
    format: Format,
    with_occurrences: bool = False,
    origins: Origins | None = None,
    duration: float | None = None,
) -> None:
    """Writes the rows with a header; occurrences, when asked for, as
    sequence@line:start-end in a table or CSV (sequence@file:line:start-end
    from several files; sequence:start-end where `origins` tells no line) and
    as objects in JSON. With the `duration` the patterns were mined with,
    each occurrence that counts towards its pattern's support is marked: a
    trailing * in a table or CSV, "counted" in JSON."""
    header = ["pattern", "length", "support", "found_in"]
    if with_occurrences:
        header.append("occurrences")
    if format == "json":
        write_json(
            stream, [_pattern_record(row, with_occurrences, origins, duration) for row in rows]
        )
        return
    records: list[list[str | int]] = []
    for row in rows:
        record: list[str | int] = [
            pattern_text(row.pattern),
            row.length,
            row.support,
            row.found_in,
        ]
        if with_occurrences:
            counted = _counted(row, duration)
            record.append(
                " ".join(
                    _occurrence_text(o, origins) + ("*" if counts else "")
                    for o, counts in zip(row.occurrences, counted, strict=True)
                )
            )
        records.append(record)
    write_records(stream, format, header, records)


def _counted(row: PatternRow, duration: float | None) -> list[bool]:
    """Whether each occurrence of the row counts; none is marked without
    `duration`."""
    if duration is None:
        return [False] * len(row.occurrences)
    starts = array("i", (o.start for o in row.occurrences))
    ends = array("i", (o.end for o in row.occurrences))
    counted = _engine.counted_towards_support(starts, ends, length=row.length, duration=duration)
    return [bool(counts) for counts in counted]


def write_occurrences(
    found: Sequence[Occurrence], stream: TextIO, format: Format, origins: Origins | None = None
) -> None:
    """Writes one occurrence a row, with a header; with `origins`, each with
    its line in the file, and its file when there are several."""
    records = [_occurrence_record(occurrence, origins) for occurrence in found]
    if format == "json":
        write_json(stream, records)
    else:
        fields = ["sequence", *_origin_fields(origins), "start", "end"]
        write_records(stream, format, fields, [[r[f] for f in fields] for r in records])


def _origin_fields(origins: Origins | None) -> list[str]:
    """What the origins tell of each sequence: nothing for a database not
    read from files, the file only when there are several."""
    if origins is None or not origins.files:
        return []
    return ["file", "line"] if len(origins.files) > 1 else ["line"]


def _sequence_name(sequence: int, origins: Origins | None) -> str | int:
    """A sequence as output names it: by its id in the table it was read
    from, else by its number."""
    ids = getattr(origins, "sequence_ids", None)
    if ids is None:
        return sequence
    name = ids[sequence]
    return name if isinstance(name, str | int) else str(name)


def _occurrence_record(occurrence: Occurrence, origins: Origins | None) -> dict[str, str | int]:
    record: dict[str, str | int] = {"sequence": _sequence_name(occurrence.sequence, origins)}
    if origins is not None and (where := origins.origin(occurrence.sequence)) is not None:
        record.update(zip(("file", "line"), where, strict=True))
        if len(origins.files) == 1:
            del record["file"]
    record["start"] = occurrence.start
    record["end"] = occurrence.end
    return record


def _pattern_record(
    row: PatternRow, with_occurrences: bool, origins: Origins | None, duration: float | None
) -> dict[str, object]:
    record: dict[str, object] = {
        "pattern": row.pattern if isinstance(row.pattern, str) else list(row.pattern),
        "length": row.length,
        "support": row.support,
        "found_in": row.found_in,
    }
    if with_occurrences:
        found: list[dict[str, object]] = []
        for occurrence, counts in zip(row.occurrences, _counted(row, duration), strict=True):
            found.append(dict(_occurrence_record(occurrence, origins)))
            if duration is not None:
                found[-1]["counted"] = counts
        record["occurrences"] = found
    return record


def _occurrence_text(occurrence: Occurrence, origins: Origins | None) -> str:
    """One occurrence for a cell: sequence@file:line:start-end, end excluded,
    with what `origins` tells of file and line."""
    record = _occurrence_record(occurrence, origins)
    place = ":".join(str(record[key]) for key in ("file", "line") if key in record)
    name = record["sequence"]
    sequence = f"{name}@{place}" if place else str(name)
    return f"{sequence}:{occurrence.start}-{occurrence.end}"


def write_json(stream: TextIO, records: Sequence[object]) -> None:
    # One record a line: valid JSON that still reads and greps line by line.
    lines = ",\n".join(json.dumps(record, ensure_ascii=False) for record in records)
    stream.write(f"[\n{lines}\n]\n" if records else "[]\n")


def write_records(
    stream: TextIO, format: Format, header: list[str], records: Sequence[Sequence[str | int]]
) -> None:
    if format == "csv":
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(records)
        return
    cells = [header] + [[_shown(str(value)) for value in record] for record in records]
    widths = [max(len(row[column]) for row in cells) for column in range(len(header))]
    # Text to the left, numbers to the right, as a reader scans them.
    numeric = [isinstance(value, int) for value in records[0]] if records else []
    for row in cells:
        padded = [
            cell.rjust(width) if numeric and numeric[column] else cell.ljust(width)
            for column, (cell, width) in enumerate(zip(row, widths, strict=True))
        ]
        stream.write("  ".join(padded).rstrip(" ") + "\n")


def _shown(cell: str) -> str:
    """A cell as a terminal shows it as text: each character that is no
    printable text (ESC, a tab, a line break, ...) as a Python str literal
    writes it, e.g. \\x1b, and a backslash doubled, so that no two cells
    look alike. The surrogates that stand for bytes of a file name that is
    no UTF-8 stay, to be written as those bytes."""
    if cell.isprintable() and "\\" not in cell:
        return cell
    return "".join(
        character
        if character.isprintable() or "\ud800" <= character <= "\udfff"
        else repr(character)[1:-1]
        for character in cell.replace("\\", "\\\\")
    )
