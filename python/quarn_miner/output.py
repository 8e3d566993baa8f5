"""Mining results as rows, and rows as an aligned table, CSV or JSON."""

import csv
import json
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Literal, NamedTuple, Protocol, TextIO

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner.results import MinedPattern
from quarn_miner.vocabulary import Token

if TYPE_CHECKING:
    import pandas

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
    """A projection's occurrences in the order of the sequences."""
    return tuple(Occurrence(sequence, *projection[sequence]) for sequence in sorted(projection))


def pattern_rows(
    patterns: Iterable[Pattern | MinedPattern], *, with_occurrences: bool = True
) -> list[PatternRow]:
    """One row per pattern of a `mine` result, in the order given; without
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
                found_in=(
                    pattern.found_in
                    if isinstance(pattern, MinedPattern)
                    else _engine.projection_size(pattern)
                ),
                occurrences=occurrences(pattern.projection) if with_occurrences else (),
            )
        )
    return rows


def to_dataframe(patterns: Iterable[Pattern | MinedPattern]) -> pandas.DataFrame:
    """A `mine` result as a pandas DataFrame, one row per pattern in the
    order given, with the columns of `PatternRow`. Needs pandas."""
    try:
        import pandas
    except ModuleNotFoundError:
        raise ModuleNotFoundError(
            "to_dataframe needs pandas: install it, or quarn-miner[dataframe]"
        ) from None
    rows = pattern_rows(patterns)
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
) -> None:
    """Writes the rows with a header; occurrences, when asked for, as
    sequence@line:start-end in a table or CSV (sequence@file:line:start-end
    from several files; sequence:start-end where `origins` tells no line) and
    as objects in JSON."""
    header = ["pattern", "length", "support", "found_in"]
    if with_occurrences:
        header.append("occurrences")
    if format == "json":
        write_json(stream, [_pattern_record(row, with_occurrences, origins) for row in rows])
        return
    records: list[list[str | int]] = []
    for row in rows:
        record: list[str | int] = [
            _pattern_text(row.pattern),
            row.length,
            row.support,
            row.found_in,
        ]
        if with_occurrences:
            record.append(" ".join(_occurrence_text(o, origins) for o in row.occurrences))
        records.append(record)
    write_records(stream, format, header, records)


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


def _pattern_text(pattern: str | tuple[Token, ...]) -> str:
    """A pattern for a cell: letters as they are, tokens by a space."""
    return pattern if isinstance(pattern, str) else " ".join(map(str, pattern))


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
    row: PatternRow, with_occurrences: bool, origins: Origins | None
) -> dict[str, object]:
    record: dict[str, object] = {
        "pattern": row.pattern if isinstance(row.pattern, str) else list(row.pattern),
        "length": row.length,
        "support": row.support,
        "found_in": row.found_in,
    }
    if with_occurrences:
        record["occurrences"] = [_occurrence_record(o, origins) for o in row.occurrences]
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
    cells = [header] + [[str(value) for value in record] for record in records]
    widths = [max(len(row[column]) for row in cells) for column in range(len(header))]
    # Text to the left, numbers to the right, as a reader scans them.
    numeric = [isinstance(value, int) for value in records[0]] if records else []
    for row in cells:
        padded = [
            cell.rjust(width) if numeric and numeric[column] else cell.ljust(width)
            for column, (cell, width) in enumerate(zip(row, widths, strict=True))
        ]
        stream.write("  ".join(padded).rstrip(" ") + "\n")
