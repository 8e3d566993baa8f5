import collections.abc
import typing

class Pattern:
    """A pattern as a search finds it: its symbols, its first occurrence in each
    sequence where it occurs, its support and the symbols that may follow it.
    Made by hand for project and project_soft, the rest left empty:
        Pattern(["c", "a", "b"], {}, set(), 0)"""

    def __init__(
        self,
        pattern: collections.abc.Sequence[str],
        projection: collections.abc.Mapping[
            typing.SupportsInt | typing.SupportsIndex,
            tuple[
                typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex
            ],
        ],
        candidates: collections.abc.Set[str],
        support: typing.SupportsInt | typing.SupportsIndex,
    ) -> None:
        """The four fields as given; coef starts at 0.0."""
    def __repr__(self) -> str: ...
    @property
    def pattern(self) -> list[str]:
        """The symbols in order, one-character str each: ['c', 'a', 'b']."""
    @pattern.setter
    def pattern(self, arg0: collections.abc.Sequence[str], /) -> None: ...
    @property
    def projection(self) -> dict[int, tuple[int, int]]:
        """Each sequence where the pattern occurs, by number from 0, to the
        (start, end) of its first occurrence there, end excluded; its length
        is the number of sequences the pattern is found in, at least its
        support."""
    @projection.setter
    def projection(
        self,
        arg0: collections.abc.Mapping[
            typing.SupportsInt | typing.SupportsIndex,
            tuple[
                typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex
            ],
        ],
        /,
    ) -> None: ...
    @property
    def candidates(self) -> set[str]:
        """The symbols seen after the pattern within its occurrences' windows:
        those a longer pattern found from this one could add."""
    @candidates.setter
    def candidates(self, arg0: collections.abc.Set[str], /) -> None: ...
    @property
    def support(self) -> int:
        """The number of sequences where an occurrence of the pattern passes
        the duration test: the measure that the top k ranks by."""
    @support.setter
    def support(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None: ...
    @property
    def coef(self) -> float:
        """A number of the caller's own, such as a score from later analysis:
        0.0 unless set, and never read by a search."""
    @coef.setter
    def coef(self, arg0: typing.SupportsFloat | typing.SupportsIndex, /) -> None: ...

class PatternMiner:
    """A search's settings, and the searches themselves on one thread:
        miner = PatternMiner(alpha=3, min_size=3, max_size=5, duration=2.0, k=4, sort_alpha=False)
        miner.mine([list("abcab"), list("bcabc"), list("cabca")])
    finds the 4 patterns of highest support in the three sequences."""

    def __init__(
        self,
        alpha: typing.SupportsInt | typing.SupportsIndex,
        min_size: typing.SupportsInt | typing.SupportsIndex,
        max_size: typing.SupportsInt | typing.SupportsIndex,
        duration: typing.SupportsFloat | typing.SupportsIndex,
        k: typing.SupportsInt | typing.SupportsIndex,
        sort_alpha: bool,
    ) -> None:
        """Patterns whose first symbol is one of the first `alpha` letters (a,
        b, ...), of `min_size` to `max_size` symbols, that occur within
        `duration` x `max_size` positions; `k` of them, the most frequent, by
        mine, listed alphabetically with `sort_alpha`."""
    def mine(
        self, arg0: collections.abc.Sequence[collections.abc.Sequence[str]], /
    ) -> list[Pattern]:
        """The `k` patterns of highest support that a best-first search of the
        database (sequences of one-character str) finds, weakest first
        (alphabetically with sort_alpha), each with its projection."""
    def project(
        self, arg0: collections.abc.Sequence[collections.abc.Sequence[str]], arg1: Pattern, /
    ) -> dict[int, tuple[int, int]]:
        """Where the pattern's symbols occur in order in each sequence of the
        database: sequence to the (start, end) of the first occurrence, end
        excluded, spanning at most `duration` x the pattern's length."""
    def project_soft(
        self,
        arg0: collections.abc.Sequence[collections.abc.Sequence[str]],
        arg1: Pattern,
        arg2: typing.SupportsFloat | typing.SupportsIndex,
        /,
    ) -> dict[int, tuple[int, int]]:
        """Where the pattern occurs approximately in each sequence of the
        database: sequence to the (start, end) of the first window of the
        pattern's length whose symbol codes lie within a Euclidean distance of
        length x the tolerance `arg2` of the pattern's."""
