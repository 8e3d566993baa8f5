"""What the package's own objects show when printed, or displayed in a
notebook: what a user needs of them at a glance."""

import html
import re
from pathlib import Path

import pytest

from _quarn_miner import Pattern
from quarn_miner import Database, MineSettings, Progress, mine
from quarn_miner.results import MinedPattern, MineResult, best_first, pattern_text

ROWS = ["abcab", "bcabc", "cabca", "abcca"]


def mined(k: int, min_size: int = 3) -> MineResult[MinedPattern]:
    return mine(ROWS, alpha=3, min_size=min_size, max_size=5, duration=2.0, k=k, threads=1)


def test_progress_shows_its_two_counts() -> None:
    progress = Progress()
    assert repr(progress) == "Progress(patterns_taken=0, weakest_kept=-1)"
    mine(ROWS, alpha=3, min_size=3, max_size=5, duration=2.0, k=4, progress=progress)
    assert progress.patterns_taken > 0
    assert repr(progress) == (f"Progress(patterns_taken={progress.patterns_taken}, weakest_kept=3)")


@pytest.mark.parametrize(
    ("files", "shown"),
    [
        ([], "Database(4 sequences, 20 symbols)"),
        (["a.txt"], "Database(4 sequences, 20 symbols, from 'a.txt')"),
        (["a.txt", "b's"], "Database(8 sequences, 40 symbols, from 2 files: 'a.txt', \"b's\")"),
        (
            ["a", "b", "c", "d"],
            "Database(16 sequences, 80 symbols, from 4 files: 'a', 'b', 'c', ...)",
        ),
    ],
)
def test_database_shows_its_size_and_files(
    files: list[str], shown: str, tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    monkeypatch.chdir(tmp_path)
    for name in files:
        Path(name).write_text("\n".join(ROWS) + "\n")
    database = Database.from_files(files) if files else Database(ROWS)
    assert repr(database) == shown


def test_settings_show_every_field() -> None:
    assert repr(MineSettings(alpha=3)) == (
        "MineSettings(alpha=3, min_size=3, max_size=5, duration=2.0, k=10, sort_alpha=False)"
    )


EXAMPLE_SHOWN = """\
MineResult: 4 patterns, best first
pattern  support  found_in
abc            4         4
bca            4         4
abca           3         3
cab            3         3"""

# The engine's patterns, of letters or of tokens, with found_in apart from
# their support.
TOKENS = MineResult(
    [
        MinedPattern(("GET", "PUT"), 1, {0: (0, 2), 4: (1, 3)}),
        MinedPattern("<b>", 2, {1: (0, 3), 2: (0, 3), 3: (1, 4)}),
    ]
)


@pytest.mark.parametrize(
    ("result", "shown"),
    [
        (MineResult([]), "MineResult: 0 patterns"),
        (mined(4), EXAMPLE_SHOWN),
        (
            TOKENS,
            "MineResult: 2 patterns, best first\n"
            "pattern  support  found_in\n"
            "<b>            2         3\n"
            "GET PUT        1         2",
        ),
    ],
    ids=["empty", "letters", "tokens"],
)
def test_a_mine_result_shows_its_size_and_its_best_first(
    result: MineResult[Pattern] | MineResult[MinedPattern], shown: str
) -> None:
    assert repr(result) == shown


def test_a_mine_result_shows_its_ten_best_and_how_many_more() -> None:
    result = mined(14, min_size=1)
    lines = repr(result).splitlines()
    assert lines[0] == "MineResult: 14 patterns, best first"
    assert [line.split()[0] for line in lines[2:-1]] == [
        pattern_text(p.pattern) for p in best_first(result)[:10]
    ]
    assert lines[-1] == "... 4 more"


def cells(table: str) -> list[list[str]]:
    return [
        [html.unescape(cell) for cell in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", row)]
        for row in re.findall(r"<tr>(.*?)</tr>", table)
    ]


@pytest.mark.parametrize(
    ("result", "caption", "rows"),
    [
        (MineResult([]), "MineResult: 0 patterns", []),
        (
            TOKENS,
            "MineResult: 2 patterns, best first",
            [["<b>", "2", "3"], ["GET PUT", "1", "2"]],
        ),
        (
            mined(14, min_size=1),
            "MineResult: 14 patterns, best first",
            [
                [pattern_text(p.pattern), str(p.support), str(len(p.projection))]
                for p in best_first(mined(14, min_size=1))[:10]
            ]
            + [["... 4 more"]],
        ),
    ],
    ids=["empty", "tokens", "more"],
)
def test_a_mine_result_displays_as_a_table_best_first(
    result: MineResult[Pattern] | MineResult[MinedPattern], caption: str, rows: list[list[str]]
) -> None:
    table = result._repr_html_()
    assert re.fullmatch(r"<table>.*</table>", table)
    assert html.unescape(re.findall(r"<caption>(.*)</caption>", table)[0]) == caption
    assert cells(table) == [["pattern", "support", "found_in"], *rows]
    assert "<b>" not in table


def test_a_mine_result_keeps_the_list_weakest_first() -> None:
    result = mined(4)
    assert isinstance(result, list)
    assert [repr(p) for p in result] == [
        "MinedPattern('cab', support=3, found_in=3)",
        "MinedPattern('abca', support=3, found_in=3)",
        "MinedPattern('bca', support=4, found_in=4)",
        "MinedPattern('abc', support=4, found_in=4)",
    ]
    assert type(result[1:]) is list
    assert best_first(result) == list(reversed(result))
