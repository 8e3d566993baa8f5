import collections.abc
import typing

class Pattern:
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
    ) -> None: ...
    def __repr__(self) -> str: ...
    @property
    def pattern(self) -> list[str]: ...
    @pattern.setter
    def pattern(self, arg0: collections.abc.Sequence[str], /) -> None: ...
    @property
    def projection(self) -> dict[int, tuple[int, int]]: ...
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
    def candidates(self) -> set[str]: ...
    @candidates.setter
    def candidates(self, arg0: collections.abc.Set[str], /) -> None: ...
    @property
    def support(self) -> int: ...
    @support.setter
    def support(self, arg0: typing.SupportsInt | typing.SupportsIndex, /) -> None: ...
    @property
    def coef(self) -> float: ...
    @coef.setter
    def coef(self, arg0: typing.SupportsFloat | typing.SupportsIndex, /) -> None: ...

class PatternMiner:
    def __init__(
        self,
        alpha: typing.SupportsInt | typing.SupportsIndex,
        min_size: typing.SupportsInt | typing.SupportsIndex,
        max_size: typing.SupportsInt | typing.SupportsIndex,
        duration: typing.SupportsFloat | typing.SupportsIndex,
        k: typing.SupportsInt | typing.SupportsIndex,
        sort_alpha: bool,
    ) -> None: ...
    def mine(
        self, arg0: collections.abc.Sequence[collections.abc.Sequence[str]], /
    ) -> list[Pattern]: ...
    def project(
        self, arg0: collections.abc.Sequence[collections.abc.Sequence[str]], arg1: Pattern, /
    ) -> dict[int, tuple[int, int]]: ...
    def project_soft(
        self,
        arg0: collections.abc.Sequence[collections.abc.Sequence[str]],
        arg1: Pattern,
        arg2: typing.SupportsFloat | typing.SupportsIndex,
        /,
    ) -> dict[int, tuple[int, int]]: ...
