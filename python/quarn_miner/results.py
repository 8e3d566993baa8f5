"""What the engine's searches return."""

import html
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

__all__ = ["MinedPattern", "pattern_text"]

# A symbol as the user gave it: a character of a letter database, or a
# token (str or int) of a database with a vocabulary.
type Token = str | int


@dataclass(frozen=True, slots=True)
class MinedPattern:
    """One pattern that `mine` found: its symbols (a str on a letter
    database, a tuple of tokens on a database with a vocabulary), its
    support, and where it occurs (sequence -> (start, end)).

    `projection` is an `Occurrences` (numpy reads its columns
    `sequences`, `starts` and `ends` without a copy); on a cluster the shards
    keep it until it is first read. It holds every sequence where the
    pattern occurs within the window, `found_in` of them; `support` counts
    those whose occurrence also passes the duration test
    (`quarn_miner.output.occurrence_table` tells which).

        >>> best = quarn_miner.mine(["abc", "abd"], alpha=4, min_size=2,
        ...                         max_size=2, duration=2, k=1)[-1]
        >>> best.pattern, best.support, dict(best.projection)
        ('ab', 2, {0: (0, 2), 1: (0, 2)})"""

    pattern: str | tuple[Token, ...]
    support: int
    projection: Mapping[int, tuple[int, int]]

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


def pattern_text(symbols: str | Sequence[Token]) -> str:
    """A pattern's symbols as one str: letters back to back (a str, or the
    module's list of one-character str), tokens apart by spaces."""
    if isinstance(symbols, str):
        return symbols
    if all(isinstance(symbol, str) and len(symbol) == 1 for symbol in symbols):
        return "".join(map(str, symbols))
    return " ".join(map(str, symbols))
