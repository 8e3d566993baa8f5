"""A database of tokens on a Dask cluster: one vocabulary for all shards,
and every answer the one that one Database of the same tokens gives."""

import itertools
import random
import shlex
from collections.abc import Iterator
from functools import partial
from pathlib import Path

import pytest
from distributed import Client, LocalCluster

from helpers import run
from quarn_miner import Database, InputError, MineSettings, mine, project, project_soft
from quarn_miner.distributed import LOOPBACK, DistributedDatabase

WAIT_SECONDS = 60.0


@pytest.fixture(scope="module")
def client() -> Iterator[Client]:
    with (
        LocalCluster(
            n_workers=2,
            threads_per_worker=1,
            processes=True,
            host=LOOPBACK,
            dashboard_address=None,
            scheduler_kwargs={"dashboard_address": f"{LOOPBACK}:0"},
        ) as local,
        Client(local, direct_to_workers=True) as client,
    ):
        client.wait_for_workers(2, timeout=WAIT_SECONDS)
        yield client


def fields(patterns: object) -> list[tuple[object, int, dict[int, tuple[int, int]]]]:
    return [(p.pattern, p.support, dict(p.projection)) for p in patterns]  # type: ignore[attr-defined]


def token_rows(draw: random.Random, vocabulary: int) -> list[list[int]]:
    """Rows of int tokens: a few recur, the rest come from anywhere in the
    vocabulary, so that the shards hold different tokens."""
    rows = []
    for _ in range(draw.randint(0, 12)):
        rows.append(
            [
                draw.randrange(min(vocabulary, 4)) * 7
                if draw.random() < 0.7
                else draw.randrange(vocabulary) * 7
                for _ in range(draw.randint(0, 10))
            ]
        )
    return rows


def cut_sizes(draw: random.Random, rows: int) -> list[int]:
    """Shard sizes that add up to `rows`, empty shards included."""
    cuts = sorted(draw.randint(0, rows) for _ in range(draw.randint(0, 3)))
    bounds = [0, *cuts, rows]
    return [end - begin for begin, end in itertools.pairwise(bounds)]


# (vocabulary, seed): vocabularies of one token to a few thousand.
CASES = [(vocabulary, seed) for vocabulary in (1, 2, 9, 300, 3000) for seed in range(4)]


@pytest.mark.parametrize(("vocabulary", "seed"), CASES)
def test_every_operation_on_token_shards_is_one_databases(
    client: Client, vocabulary: int, seed: int
) -> None:
    draw = random.Random(vocabulary * 100 + seed)
    rows = token_rows(draw, vocabulary)
    local = Database(rows, tokens=True)
    sharded = DistributedDatabase.from_sequences(
        client, local, shards=cut_sizes(draw, len(rows)), timeout=WAIT_SECONDS
    )
    assert sharded.tokens == local.vocabulary
    if not local.vocabulary:
        assert list(mine(sharded, min_size=1, max_size=3, duration=2.0, k=5)) == []
        return
    for alpha in (len(local.vocabulary), max(1, len(local.vocabulary) // 2)):
        settings = MineSettings(
            alpha=alpha,
            min_size=draw.randint(1, 2),
            max_size=draw.randint(2, 5),
            duration=draw.choice([1.0, 1.5, 2.0, 3.0]),
            k=draw.randint(1, 12),
            sort_alpha=draw.random() < 0.5,
        )
        for exact in (True, False):
            expected = fields(mine(local, settings=settings, exact=exact, threads=1))
            assert fields(mine(sharded, settings=settings, exact=exact)) == expected
    tokens = list(local.vocabulary)
    pattern = [draw.choice(tokens) for _ in range(draw.randint(1, 3))]
    for setting in (0.0, 1.0, 2.5):
        assert project(sharded, pattern, duration=setting) == project(
            local, pattern, duration=setting, threads=1
        )
        assert project_soft(sharded, pattern, tolerance=setting) == project_soft(
            local, pattern, tolerance=setting, threads=1
        )
    # A token the data never holds has no code, as on one machine.
    for locate in (partial(project, duration=2.0), partial(project_soft, tolerance=1.0)):
        with pytest.raises(ValueError) as raised:
            locate(sharded, [*pattern, -1])
        assert str(raised.value) == "token -1 of the pattern is not in the database's vocabulary"


def written(folder: Path, contents: dict[str, str | bytes]) -> list[str]:
    paths = []
    for name, content in contents.items():
        path = folder / name
        if isinstance(content, str):
            path.write_text(content, encoding="utf-8")
        else:
            path.write_bytes(content)
        paths.append(str(path))
    return paths


# Each worker's share holds words the other's lacks, and a word that sorts
# first only in the whole vocabulary; a line of # words, a blank line, white
# space. Whole numbers are coded by number where every word is one, and
# bytewise where the other share brings a word that is none.
TOKEN_FILES: list[tuple[dict[str, str | bytes], tuple[str, ...]]] = [
    (
        {
            "one.tok": "# calls\nopen read read close\nopen stat  read close\n\n",
            "two.tok": "zlib open close\n\tmmap écrire open\nAbort open read\n",
        },
        ("#", "Abort", "calls", "close", "mmap", "open", "read", "stat", "zlib", "écrire"),
    ),
    (
        {"one.tok": "9 9 2\n10 -3\n", "two.tok": "09 1 1 10\n+3 0 -0\n"},
        ("-3", "-0", "0", "1", "2", "+3", "09", "9", "10"),
    ),
    ({"one.tok": "9 9 2\n10 -3\n", "two.tok": "x 10\n"}, ("-3", "10", "2", "9", "x")),
]


@pytest.mark.parametrize(("contents", "vocabulary"), TOKEN_FILES)
def test_files_of_tokens_read_by_the_workers_are_one_database(
    client: Client, tmp_path: Path, contents: dict[str, str | bytes], vocabulary: tuple[str, ...]
) -> None:
    paths = written(tmp_path, contents)
    local = Database.from_files(paths, tokens=True)
    sharded = DistributedDatabase.from_files(client, paths, tokens=True, timeout=WAIT_SECONDS)
    assert sharded.tokens == local.vocabulary == vocabulary
    assert len(sharded.sizes) == 2
    assert all(sharded.sizes)
    settings = MineSettings(alpha=len(local.vocabulary), min_size=1, max_size=3, k=8)
    for exact in (True, False):
        assert fields(mine(sharded, settings=settings, exact=exact)) == fields(
            mine(local, settings=settings, exact=exact, threads=1)
        )
    for pattern in itertools.pairwise(vocabulary):
        assert project(sharded, pattern, duration=2.0) == project(
            local, pattern, duration=2.0, threads=1
        )
        assert project_soft(sharded, pattern, tolerance=1.5) == project_soft(
            local, pattern, tolerance=1.5, threads=1
        )
    assert [sharded.origin(index) for index in range(len(local))] == [
        local.origin(index) for index in range(len(local))
    ]


def test_a_vocabulary_past_the_short_width_is_one_width_on_every_shard(
    client: Client, tmp_path: Path
) -> None:
    # The first worker's words all sort below the second's, which bring the
    # whole vocabulary past 65,536 tokens.
    low = "".join(f"a{number:06d} a000001\n" for number in range(20))
    high = " ".join(f"z{number:06d}" for number in range(70_000)) + "\nz000001 a000001 z069999\n"
    paths = written(tmp_path, {"low.tok": low, "high.tok": high})
    local = Database.from_files(paths, tokens=True)
    sharded = DistributedDatabase.from_files(client, paths, tokens=True, timeout=WAIT_SECONDS)
    assert sharded.tokens == local.vocabulary
    for pattern in (["a000001"], ["z069999"], ["a000003", "a000001"]):
        assert project_soft(sharded, pattern, tolerance=30_000.0) == project_soft(
            local, pattern, tolerance=30_000.0, threads=1
        )
    settings = MineSettings(alpha=30, min_size=1, max_size=2, k=5)
    assert fields(mine(sharded, settings=settings)) == fields(
        mine(local, settings=settings, threads=1)
    )


@pytest.mark.parametrize(
    "contents",
    [
        # Text that is no UTF-8, in the second file.
        {"one.tok": "open read\n", "two.tok": b"open\nread \xff close\n"},
        # Past the cut of one file, in the second worker's piece: the line
        # is numbered in the whole file.
        {"one.tok": b"open read\n" * 40 + b"close \xfe\n" + b"read\n" * 40},
    ],
)
def test_bad_token_files_raise_what_one_database_raises(
    client: Client, tmp_path: Path, contents: dict[str, str | bytes]
) -> None:
    paths = written(tmp_path, contents)
    with pytest.raises(InputError) as alone:
        Database.from_files(paths, tokens=True)
    with pytest.raises(InputError) as sharded:
        DistributedDatabase.from_files(client, paths, tokens=True, timeout=WAIT_SECONDS)
    assert str(sharded.value) == str(alone.value)


def test_a_token_file_that_a_worker_cannot_read_is_named(client: Client, tmp_path: Path) -> None:
    paths = [*written(tmp_path, {"one.tok": "open read\n"}), str(tmp_path / "gone.tok")]
    with pytest.raises(InputError, match=r"could not read .*gone\.tok"):
        DistributedDatabase.from_files(client, paths, tokens=True, timeout=WAIT_SECONDS)


CALLS = ["open read read close", "open stat read close", "stat open read close", "open write"]


@pytest.mark.parametrize(
    "command",
    [
        "mine {dir}/calls.tok --tokens --min-size 2 --max-size 3 -k 4 --occurrences",
        "mine {dir}/calls.tok --tokens -k 3 --best-first --format json",
        "project {dir}/calls.tok 'open read' --tokens --format csv",
        "project-soft {dir}/calls.tok 'open read' --tokens --tolerance 0.6",
        "mine {dir}/calls.csv --table --sequence session --order time --event call -k 4 "
        "--occurrences",
        "project {dir}/calls.csv 'open close' --table --sequence session --event call",
    ],
)
def test_the_command_line_mines_tokens_and_tables_alike_on_a_cluster(
    tmp_path: Path, command: str
) -> None:
    (tmp_path / "calls.tok").write_text("".join(f"{line}\n" for line in CALLS))
    (tmp_path / "calls.csv").write_text(
        "session,time,call\n"
        + "".join(
            f"s{number},{time},{call}\n"
            for number, line in enumerate(CALLS)
            for time, call in enumerate(line.split())
        )
    )
    arguments = [*shlex.split(command.format(dir=tmp_path)), "-q"]
    alone = run(arguments)
    assert alone[0] == 0
    assert alone[1]
    assert run([*arguments, "--workers", "2"]) == alone
