"""The engine's shards: a database cut into shards and searched through a
link that carries requests to them gives every result the whole database
gives, a link that fails or replies what no shard sends stops the search
with a clear error, and one shard takes requests from many threads at once."""

import struct
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from itertools import chain, pairwise

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from helpers import mined_fields, native_settings
from quarn_miner import MineSettings, _engine
from quarn_miner._engine import (
    Database,
    Shard,
    fetch_sharded,
    mine_sharded,
    project,
    project_sharded,
    project_soft,
    project_soft_sharded,
)
from quarn_miner.results import MinedPattern
from strategies import databases, mining_settings


def cut(rows, points):
    """The rows as shards, cut at the given points, and a link to them."""
    ends = sorted(min(point, len(rows)) for point in points)
    bounds = [0, *ends, len(rows)]
    parts = [Database(["".join(row) for row in rows[a:b]]) for a, b in pairwise(bounds)]
    shards = [Shard(part, threads=2) for part in parts]
    return [len(part) for part in parts], lambda request: [s.handle(request) for s in shards]


cuts = st.lists(st.integers(0, 8), max_size=3)


def mine(database, settings, *, exact, threads):
    """The engine's search on one database, as patterns."""
    return [
        MinedPattern(*found)
        for found in _engine.mine(database, settings, exact=exact, threads=threads)
    ]


def fetched(link, sizes, session, found):
    """The patterns that mine_sharded found, with the entries their session
    keeps on the shards."""
    projections = fetch_sharded(
        link,
        sizes,
        session=session,
        ids=[id for _, _, id, _, _ in found],
        entries=[entries for _, _, _, entries, _ in found],
    )
    return [
        MinedPattern(symbols, support, projection, frozenset(candidates))
        for (symbols, support, _, _, candidates), projection in zip(found, projections, strict=True)
    ]


@settings(max_examples=150, deadline=None)
@given(databases(), mining_settings(), cuts, st.booleans())
def test_shards_mine_as_one_database(rows, s, points, exact):
    sizes, link = cut(rows, points)
    whole = Database(["".join(row) for row in rows])
    expected = [
        mined_fields(p) for p in mine(whole, native_settings(s.options()), exact=exact, threads=1)
    ]
    kept, round_trips = mine_sharded(
        link, sizes, native_settings(s.options()), session=7, exact=exact
    )
    found = fetched(link, sizes, 7, kept)
    assert [mined_fields(p) for p in found] == expected
    assert round_trips >= (1 if s.k > 0 else 0)


@settings(max_examples=150, deadline=None)
@given(databases(), st.text("abcd\xe9", min_size=1, max_size=4), st.floats(-1, 4), cuts)
def test_shards_locate_as_one_database(rows, pattern, setting, points):
    sizes, link = cut(rows, points)
    whole = Database(["".join(row) for row in rows])
    symbols = pattern.encode("latin-1")
    assert project_sharded(link, sizes, symbols, duration=setting) == project(
        whole, symbols, duration=setting, threads=1
    )
    assert project_soft_sharded(link, sizes, symbols, tolerance=setting) == project_soft(
        whole, symbols, tolerance=setting, threads=1
    )


class LinkDown(Exception):
    pass


def test_a_failing_link_stops_the_search_with_its_own_error():
    sizes, link = cut([list("abcab"), list("bcabc")], [1])
    calls = 0

    def failing(request):
        nonlocal calls
        calls += 1
        if calls == 3:
            raise LinkDown("shard 1 is gone")
        return link(request)

    search = MineSettings(alpha=3, min_size=1, max_size=4, duration=2.0, k=5, sort_alpha=False)
    with pytest.raises(LinkDown, match="shard 1 is gone"):
        mine_sharded(failing, sizes, search, session=1, exact=True)
    with pytest.raises(LinkDown):
        project_sharded(lambda request: (_ for _ in ()).throw(LinkDown()), sizes, b"ab", duration=2)


@pytest.mark.parametrize(
    ("link", "error", "message"),
    [
        (lambda request: [b""], ValueError, "a reply for every shard"),
        (lambda request: [b"", b"", b""], ValueError, "a reply for every shard"),
        (lambda request: ["", ""], TypeError, "a shard's reply must be bytes, not str"),
        (lambda request: [b"\x01", b"\x01"], ValueError, "the reply of shard 0 was malformed"),
        (
            lambda request: [(2**32).to_bytes(8, sys.byteorder) + bytes(10)] * 2,
            ValueError,
            "the reply of shard 0 was malformed: a count of 4294967296 past its 1 sequences",
        ),
        (lambda request: 3, TypeError, "not iterable"),
    ],
)
def test_replies_that_do_not_fit_are_refused(link, error, message):
    search = MineSettings(alpha=3, min_size=1, max_size=4, duration=2.0, k=5, sort_alpha=False)
    with pytest.raises(error, match=message):
        mine_sharded(link, [1, 1], search, session=1, exact=False)


def test_shards_refuse_bad_requests_and_settings():
    shard = Shard(Database(["abc"]))
    assert len(shard) == 1
    for request in (b"", b"\x63", b"\x01", b"\x06" + bytes(8)):
        with pytest.raises(ValueError, match=r"a malformed shard message|no such search"):
            shard.handle(request)
    with pytest.raises(ValueError, match="threads must be at least 1"):
        Shard(Database(["abc"]), threads=0)


def test_one_shard_takes_requests_and_ends_from_many_threads():
    """Searches on one shard from several threads, while others end their
    sessions: each gives what it gives alone or stops with ValueError."""
    rows = ["abcdabcadbcadcbadcab"[i % 7 :] + "abcd"[: i % 4] for i in range(60)]
    database = Database(rows)
    shard = Shard(database, threads=2)
    search = MineSettings(alpha=4, min_size=1, max_size=4, duration=2.0, k=8, sort_alpha=False)
    expected = [mined_fields(p) for p in mine(database, settings=search, exact=True, threads=1)]
    searching = threading.Event()
    searching.set()

    def searcher(session):
        # What each search gave, or the message it stopped with.
        outcomes: list[object] = []
        for _ in range(15):
            try:
                link = lambda request: [shard.handle(request)]  # noqa: E731
                kept, _ = mine_sharded(link, [len(database)], search, session=session, exact=True)
                found = fetched(link, [len(database)], session, kept)
                outcomes.append([mined_fields(p) for p in found])
            except ValueError as error:
                outcomes.append(str(error))
        return outcomes

    def ender(session):
        while searching.is_set():
            # Search 0 is never ended, and so always completes.
            shard.end_session(1 + session % 3)
            session += 1

    with ThreadPoolExecutor(6) as pool:
        enders = [pool.submit(ender, n) for n in range(2)]
        try:
            searches = [pool.submit(searcher, n) for n in range(4)]
            outcomes = [search.result() for search in searches]
        finally:
            searching.clear()
        for ended in enders:
            ended.result()
    assert outcomes[0] == [expected] * 15
    for outcome in chain.from_iterable(outcomes[1:]):
        assert outcome in (expected, "no such search on this shard")


def test_shards_refuse_repeated_ids_and_unknown_searches():
    shard = Shard(Database(["abcab", "bcabc"]))
    seed = struct.pack("=BQiiidiBBQ", 3, 1, 3, 1, 3, 2.0, 5, 0, 1, 0)
    shard.handle(seed)
    fetch_twice = struct.pack("=BQQQQ", 6, 1, 2, 0, 0)
    with pytest.raises(ValueError, match="a request names pattern id 0 twice"):
        shard.handle(fetch_twice)
    shard.end_session(1)
    with pytest.raises(ValueError, match="no such search on this shard"):
        shard.handle(fetch_twice)
