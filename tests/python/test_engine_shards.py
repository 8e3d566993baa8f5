"""The engine's shards: a database cut into shards and searched through a
link that carries requests to them gives every result the whole database
gives, and a link that fails stops the search with its own error."""

from itertools import pairwise

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from helpers import fields
from quarn_miner import MineSettings, Pattern
from quarn_miner._engine import (
    Database,
    Shard,
    mine,
    mine_sharded,
    project,
    project_sharded,
    project_soft,
    project_soft_sharded,
)
from strategies import databases, mining_settings


def cut(rows, points):
    """The rows as shards, cut at the given points, and a link to them."""
    ends = sorted(min(point, len(rows)) for point in points)
    bounds = [0, *ends, len(rows)]
    parts = [Database(["".join(row) for row in rows[a:b]]) for a, b in pairwise(bounds)]
    shards = [Shard(part, threads=2) for part in parts]
    return [len(part) for part in parts], lambda request: [s.handle(request) for s in shards]


cuts = st.lists(st.integers(0, 8), max_size=3)


@settings(max_examples=150, deadline=None)
@given(databases(), mining_settings(), cuts, st.booleans())
def test_shards_mine_as_one_database(rows, s, points, exact):
    sizes, link = cut(rows, points)
    whole = Database(["".join(row) for row in rows])
    expected = [fields(p) for p in mine(whole, MineSettings(**s.options()), exact=exact, threads=1)]
    found, round_trips = mine_sharded(
        link, sizes, MineSettings(**s.options()), session=7, exact=exact
    )
    assert all(type(p) is Pattern for p in found)
    assert [fields(p) for p in found] == expected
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
        (lambda request: [b"\x01", b"\x01"], ValueError, "a malformed shard message"),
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
