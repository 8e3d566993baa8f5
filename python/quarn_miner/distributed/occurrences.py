"""The occurrences of patterns mined on a cluster, which the shards keep
until they are read."""

import threading
import weakref
from collections.abc import Callable, Iterator, Mapping
from typing import Any

from quarn_miner import _engine
from quarn_miner._engine import Occurrences
from quarn_miner.distributed.errors import ClusterError

# The shards' link: a request to every shard, their replies in shard order.
type Link = Callable[[bytes], list[bytes]]


class KeptSession:
    """A search's session on the shards, kept after the search for the
    entries of the patterns it found: ended once no pattern's occurrences
    refer to it (`end` is called then, once), or by the shards themselves
    after they were idle for 15 minutes."""

    def __init__(
        self,
        link: Link,
        sizes: list[int],
        session: int,
        end: Callable[[], None],
        *,
        codes: bool = False,
    ):
        self._link = link
        self._sizes = sizes
        self._session = session
        self._codes = codes
        # At exit the client is gone, and the shards with it.
        weakref.finalize(self, end).atexit = False

    def fetch(self, ids: list[int], entries: list[int]) -> list[Occurrences]:
        """The columns of the patterns `ids`, which hold `entries` entries
        each, from every shard in one round trip."""
        try:
            return _engine.fetch_sharded(
                self._link,
                self._sizes,
                session=self._session,
                ids=ids,
                entries=entries,
                codes=self._codes,
            )
        except ValueError as error:
            raise ClusterError(
                "the shards no longer hold the occurrences of this mine's patterns (they keep "
                f"them 15 minutes after the last read; mine again): {error}"
            ) from None


class ShardedOccurrences(Mapping[int, tuple[int, int]]):
    """Where a pattern mined on a cluster occurs: the `Occurrences` that the
    shards keep, fetched in one round trip at the first read of anything
    but its size, then held here."""

    __slots__ = ("__weakref__", "_entries", "_fetched", "_id", "_lock", "_session")

    def __init__(self, session: KeptSession, id: int, entries: int) -> None:
        self._session: KeptSession | None = session
        self._id = id
        self._entries = entries
        self._fetched: Occurrences | None = None
        self._lock = threading.Lock()

    def fetched(self) -> Occurrences:
        """The columns, fetched from the shards on the first call."""
        with self._lock:
            if self._fetched is None:
                assert self._session is not None
                (self._fetched,) = self._session.fetch([self._id], [self._entries])
                # Read once, the entries need the shards no more.
                self._session = None
            return self._fetched

    @property
    def sequences(self) -> memoryview:
        """The sequences where the pattern occurs, ascending, as
        `Occurrences.sequences`."""
        return self.fetched().sequences

    @property
    def starts(self) -> memoryview:
        """Where each occurrence starts, as `Occurrences.starts`."""
        return self.fetched().starts

    @property
    def ends(self) -> memoryview:
        """Where each occurrence ends (excluded), as `Occurrences.ends`."""
        return self.fetched().ends

    def to_dataframe(self, *, database: Any = None) -> Any:
        """The columns as a pandas DataFrame, as `Occurrences.to_dataframe`."""
        return self.fetched().to_dataframe(database=database)

    def __len__(self) -> int:
        return self._entries

    def __getitem__(self, sequence: int) -> tuple[int, int]:
        return self.fetched()[sequence]

    def __contains__(self, sequence: object) -> bool:
        return sequence in self.fetched()

    def __iter__(self) -> Iterator[int]:
        return iter(self.fetched())

    def __eq__(self, other: object) -> bool:
        return self.fetched() == other

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        if self._fetched is not None:
            return repr(self._fetched)
        return f"<Occurrences in {self._entries} sequences, kept on the shards until read>"

    def _repr_html_(self) -> str:
        return str(self.fetched()._repr_html_())
