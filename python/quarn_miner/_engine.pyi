import collections.abc
import typing
from typing import Self

from _quarn_miner import Pattern
from quarn_miner.settings import MineSettings

class Database:
    def __init__(
        self, sequences: collections.abc.Iterable[str | collections.abc.Iterable[str]]
    ) -> None: ...
    @classmethod
    def from_codes(
        cls: type[Self],
        codes: collections.abc.Buffer,
        lengths: collections.abc.Buffer,
        vocabulary_size: typing.SupportsInt | typing.SupportsIndex,
    ) -> Self: ...
    def __len__(self) -> int: ...
    def __getitem__(
        self, arg0: typing.SupportsInt | typing.SupportsIndex, /
    ) -> str | tuple[int, ...]: ...
    def __iter__(self) -> collections.abc.Iterator[str | tuple[int, ...]]: ...
    @property
    def symbol_count(self) -> int: ...
    @property
    def vocabulary_size(self) -> int: ...
    @property
    def distinct_symbols(self) -> str: ...
    @property
    def files(self) -> list[str]: ...
    def origin(
        self, index: typing.SupportsInt | typing.SupportsIndex
    ) -> tuple[str, int] | None: ...
    def translated(self, table: bytes) -> Self: ...
    def recoded(self, table: collections.abc.Buffer) -> Self: ...
    def __repr__(self) -> str: ...

def read_files[D: Database](
    cls: type[D], texts: collections.abc.Iterable[tuple[str, bytes]]
) -> D | tuple[str, int, bytes]: ...
def read_token_files[D: Database](
    cls: type[D], texts: collections.abc.Iterable[tuple[str, bytes]]
) -> tuple[D, list[bytes]] | tuple[str, int, bytes]: ...

class Progress:
    def __init__(self) -> None: ...
    @property
    def patterns_taken(self) -> int: ...
    @property
    def weakest_kept(self) -> int: ...

def projection_size(pattern: Pattern) -> int: ...
def mine(
    database: Database,
    settings: MineSettings,
    *,
    exact: bool,
    threads: typing.SupportsInt | typing.SupportsIndex,
    progress: Progress | None = None,
) -> list[Pattern] | list[tuple[tuple[int, ...], int, dict[int, tuple[int, int]]]]: ...
def project(
    database: Database,
    pattern: bytes | collections.abc.Iterable[typing.SupportsInt | typing.SupportsIndex],
    *,
    duration: typing.SupportsFloat | typing.SupportsIndex,
    threads: typing.SupportsInt | typing.SupportsIndex,
) -> dict[int, tuple[int, int]]: ...
def project_soft(
    database: Database,
    pattern: bytes | collections.abc.Iterable[typing.SupportsInt | typing.SupportsIndex],
    *,
    tolerance: typing.SupportsFloat | typing.SupportsIndex,
    threads: typing.SupportsInt | typing.SupportsIndex,
) -> dict[int, tuple[int, int]]: ...

class Shard:
    def __init__(
        self, database: Database, threads: typing.SupportsInt | typing.SupportsIndex = 1
    ) -> None: ...
    def __len__(self) -> int: ...
    def handle(self, request: bytes) -> bytes: ...
    def end_session(self, session: typing.SupportsInt | typing.SupportsIndex) -> None: ...

def mine_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    settings: MineSettings,
    *,
    session: typing.SupportsInt | typing.SupportsIndex,
    exact: bool,
    progress: Progress | None = None,
) -> tuple[list[Pattern], int]: ...
def project_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    pattern: bytes,
    *,
    duration: typing.SupportsFloat | typing.SupportsIndex,
) -> dict[int, tuple[int, int]]: ...
def project_soft_sharded(
    link: collections.abc.Callable[[bytes], collections.abc.Iterable[bytes]],
    sizes: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex],
    pattern: bytes,
    *,
    tolerance: typing.SupportsFloat | typing.SupportsIndex,
) -> dict[int, tuple[int, int]]: ...
