"""Mining results as rows, and rows as an aligned table, CSV or JSON."""

import csv
import json
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Literal, NamedTuple, TextIO

from _quarn_miner import Pattern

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
    """One mined pattern, ready for printing: `sequences` counts the
    sequences it occurs in, `occurrences` holds its first occurrence in each,
    by sequence."""

    pattern: str
    length: int
    support: int
    sequences: int
    occurrences: tuple[Occurrence, ...]


def occurrences(projection: Mapping[int, tuple[int, int]]) -> tuple[Occurrence, ...]:
    """A projection's occurrences in the order of the sequences."""
    return tuple(Occurrence(sequence, *projection[sequence]) for sequence in sorted(projection))


def pattern_rows(patterns: Iterable[Pattern]) -> list[PatternRow]:
    """One row per pattern of a `mine` result, in the order given."""
    rows = []
    for pattern in patterns:
        projection = pattern.projection
        symbols = pattern.pattern
        rows.append(
            PatternRow(
                pattern="".join(symbols),
                length=len(symbols),
                support=pattern.support,
                sequences=len(projection),
                occurrences=occurrences(projection),
            )
        )
    return rows


def write_patterns(
    rows: Sequence[PatternRow], stream: TextIO, format: Format, with_occurrences: bool = False
) -> None:
    """Writes the rows with a header; occurrences, when asked for, as
    sequence:start-end in a table or CSV and as objects in JSON."""
    header = ["pattern", "length", "support", "sequences"]
    if with_occurrences:
        header.append("occurrences")
    if format == "json":
        _write_json(stream, [_pattern_record(row, with_occurrences) for row in rows])
        return
    records: list[list[str | int]] = []
    for row in rows:
        record: list[str | int] = [row.pattern, row.length, row.support, row.sequences]
        if with_occurrences:
            record.append(_occurrence_text(row.occurrences))
        records.append(record)
    _write_records(stream, format, header, records)


def write_occurrences(found: Sequence[Occurrence], stream: TextIO, format: Format) -> None:
    """Writes one occurrence a row, with a header."""
    if format == "json":
        _write_json(stream, [occurrence._asdict() for occurrence in found])
    else:
        _write_records(stream, format, list(Occurrence._fields), [list(o) for o in found])


def _pattern_record(row: PatternRow, with_occurrences: bool) -> dict[str, object]:
    record: dict[str, object] = {
        "pattern": row.pattern,
        "length": row.length,
        "support": row.support,
        "sequences": row.sequences,
    }
    if with_occurrences:
        record["occurrences"] = [occurrence._asdict() for occurrence in row.occurrences]
    return record


def _occurrence_text(found: Iterable[Occurrence]) -> str:
    """Compact occurrences for one cell: sequence:start-end, end excluded."""
    return " ".join(f"{o.sequence}:{o.start}-{o.end}" for o in found)


def _write_json(stream: TextIO, records: Sequence[object]) -> None:
    # One record a line: valid JSON that still reads and greps line by line.
    lines = ",\n".join(json.dumps(record, ensure_ascii=False) for record in records)
    stream.write(f"[\n{lines}\n]\n" if records else "[]\n")


def _write_records(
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
