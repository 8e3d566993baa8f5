"""What the engine's searches return."""

import heapq
import html
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Protocol

from _quarn_miner import Pattern
from quarn_miner import _engine
from quarn_miner.settings import MineSettings
from quarn_miner.vocabulary import tokens_text

__all__ = ["MineResult", "MinedPattern", "best_first", "pattern_text"]

# A symbol as the user gave it: a character of a letter database, or a
# token (str or int) of a database with a vocabulary.
type Token = str | int

# How many patterns a result shows when printed or displayed, and what of
# each.
SHOWN_PATTERNS = 10
SHOWN_COLUMNS = ("pattern", "support", "found_in")


@dataclass(frozen=True, slots=True)
class MinedPattern:
    """One pattern that `mine` found: its symbols (a str on a letter
    database, a tuple of tokens on a database with a vocabulary), its
    support, where it occurs (sequence -> (start, end)) and its
    `candidates`, the symbols that extend it: those in the window after its
    occurrences, as the module's `Pattern.candidates` holds them (letters,
    or the database's tokens).

    `projection` is an `Occurrences` (numpy reads its columns
    `sequences`, `starts` and `ends` without a copy); on a cluster the shards
    keep it until it is first read. It holds every sequence where the
    pattern occurs within the window, `found_in` of them; `support` counts
    those whose occurrence also passes the duration test
    (`quarn_miner.output.occurrence_table` tells which).

        >>> best = mine(["abc", "abd"], alpha=4, min_size=2, max_size=2,
        ...             duration=2, k=1)[-1]
        >>> best.pattern, best.support, dict(best.projection), sorted(best.candidates)
        ('ab', 2, {0: (0, 2), 1: (0, 2)}, ['c', 'd'])"""

    pattern: str | tuple[Token, ...]
    support: int
    projection: Mapping[int, tuple[int, int]]
    candidates: frozenset[Token] = frozenset()

    @property
    def found_in(self) -> int:
        """The number of sequences where the pattern occurs: at least its
        support, since an occurrence too spread out to count still shows."""
        return len(self.projection)

    def __repr__(self) -> str:
        return f"MinedPattern({self.pattern!r}, support={self.support}, found_in={self.found_in})"

    def _repr_html_(self) -> str:
        return (
            "<table><thead><tr><th>pattern</th><th>support</th><th>found_in</th></tr></thead>"
            f"<tbody><tr><td>{html.escape(pattern_text(self.pattern))}</td>"
            f"<td>{self.support}</td><td>{self.found_in}</td></tr></tbody></table>"
        )


class Found(Protocol):
    """A pattern that the engine found, as `MinedPattern` holds one."""

    @property
    def pattern(self) -> str | tuple[Token, ...]: ...
    @property
    def support(self) -> int: ...
    @property
    def found_in(self) -> int: ...


# A pattern that a search found: the engine's, or the module's `Pattern`,
# which tells no found_in of its own.
type AnyFound = Found | Pattern


def pattern_text(symbols: str | Sequence[Token]) -> str:
    """A pattern's symbols as one str: letters back to back (a str, or the
    module's list of one-character str), tokens (a tuple) as
    `quarn_miner.vocabulary.tokens_text` writes them, which reads back."""
    if isinstance(symbols, tuple):
        return tokens_text(symbols)
    return "".join(map(str, symbols))


def found_in(found: AnyFound) -> int:
    """The number of sequences where the pattern occurs, without building a
    dict of the module's `Pattern.projection`."""
    if isinstance(found, Pattern):
        return _engine.projection_size(found)
    return found.found_in


def _rank(found: AnyFound) -> tuple[int, str]:
    # Highest support first; among equals, the tie the search breaks the
    # same way: alphabetically first.
    return (-found.support, pattern_text(found.pattern))


def best_first[F: AnyFound](patterns: Iterable[F]) -> list[F]:
    """The patterns by descending support, equal supports alphabetically:
    the order in which a user reads a result, whatever order it came in."""
    return sorted(patterns, key=_rank)


class MineResult[F: AnyFound](list[F]):
    """What `mine` returns: a list of the patterns found, weakest first (or
    alphabetically with `sort_alpha`), as `PatternMiner.mine` lists them, so
    that `result[-1]` is the best. Printed, or displayed in a notebook, it
    shows its size and its best patterns first (the first ten), with
    support and found_in, as `mine`'s example shows; `best_first(result)`
    gives them all in that order. Slices and copies are plain lists.

    `settings` holds the `MineSettings` the patterns were mined with, alpha
    as the search took it (None for a result made by hand), so that what
    counts towards a support is told by the duration that decided it
    (`quarn_miner.output.occurrence_table`)."""

    __slots__ = ("settings",)

    def __init__(self, patterns: Iterable[F] = (), *, settings: MineSettings | None = None) -> None:
        super().__init__(patterns)
        self.settings = settings

    def __repr__(self) -> str:
        header, rows, more = self._shown()
        lines = [header]
        if rows:
            cells = [list(SHOWN_COLUMNS), *rows]
            widths = [max(len(row[column]) for row in cells) for column in range(len(cells[0]))]
            # Text to the left, numbers to the right, as a reader scans them.
            lines += [
                "  ".join(
                    [
                        text.ljust(widths[0]),
                        *(n.rjust(w) for n, w in zip(numbers, widths[1:], strict=True)),
                    ]
                )
                for text, *numbers in cells
            ]
        return "\n".join([*lines, more] if more else lines)

    def _repr_html_(self) -> str:
        header, rows, more = self._shown()
        left = "style='text-align: left'"
        head = "".join(
            f"<th {left}>{name}</th>" if column == 0 else f"<th>{name}</th>"
            for column, name in enumerate(SHOWN_COLUMNS)
        )
        body = "".join(
            f"<tr><td {left}>{html.escape(text)}</td>"
            + "".join(f"<td>{number}</td>" for number in numbers)
            + "</tr>"
            for text, *numbers in rows
        )
        if more:
            body += f"<tr><td colspan='{len(SHOWN_COLUMNS)}' {left}>{more}</td></tr>"
        return (
            f"<table><caption>{header}</caption><thead><tr>{head}</tr></thead>"
            f"<tbody>{body}</tbody></table>"
        )

    def _shown(self) -> tuple[str, list[list[str]], str | None]:
        """The header, the rows of the best patterns shown (pattern, support,
        found_in as text) and a line telling how many more there are."""
        count = len(self)
        header = f"MineResult: {count} pattern{'' if count == 1 else 's'}"
        if count:
            header += ", best first"
        best = heapq.nsmallest(SHOWN_PATTERNS, self, key=_rank)
        rows = [[pattern_text(p.pattern), str(p.support), str(found_in(p))] for p in best]
        hidden = count - len(best)
        return header, rows, f"... {hidden} more" if hidden else None
