from collections.abc import Iterable, Iterator
from os import PathLike

from _quarn_miner import Pattern

class Database:
    def __init__(self, sequences: Iterable[str | Iterable[str]]) -> None: ...
    @staticmethod
    def from_file(source: str | PathLike[str]) -> Database: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> str: ...
    def __iter__(self) -> Iterator[str]: ...
    @property
    def symbol_count(self) -> int: ...

def mine(
    database: Database,
    *,
    alpha: int,
    min_size: int,
    max_size: int,
    duration: float,
    k: int,
    sort_alpha: bool,
    exact: bool,
    threads: int,
) -> list[Pattern]: ...
def project(
    database: Database, pattern: bytes, *, duration: float, threads: int
) -> dict[int, tuple[int, int]]: ...
def project_soft(
    database: Database, pattern: bytes, *, tolerance: float, threads: int
) -> dict[int, tuple[int, int]]: ...
