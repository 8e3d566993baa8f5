"""What the engine's searches return."""

from collections.abc import Mapping
from dataclasses import dataclass

__all__ = ["MinedPattern"]

# A symbol as the user gave it: a character of a letter database, or a
# token (str or int) of a database with a vocabulary.
type Token = str | int


@dataclass(frozen=True, slots=True)
class MinedPattern:
    """One pattern that `mine` found: its symbols (a str on a letter
    database, a tuple of tokens on a database with a vocabulary), its
    support, and where it occurs (sequence -> (start, end))."""

    pattern: str | tuple[Token, ...]
    support: int
    projection: Mapping[int, tuple[int, int]]

    @property
    def found_in(self) -> int:
        """The number of sequences where the pattern occurs: at least its
        support, since an occurrence too spread out to count still shows."""
        return len(self.projection)
