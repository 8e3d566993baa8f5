import json
import shlex
from pathlib import Path

import pytest

from helpers import run

# Sessions of API calls, as lines of words and as a shuffled event table
# of the same sequences, named by their session ids.
CALLS = [
    "open read read close",
    "open stat read close",
    "stat open read close",
    "open write close",
]
SESSIONS = ["u7", "u3", "u9", "u1"]


def event_rows() -> list[str]:
    """The calls as rows session,time,call, in an order of their own."""
    rows = [
        f"{session},{time},{call}"
        for session, line in zip(SESSIONS, CALLS, strict=True)
        for time, call in enumerate(line.split())
    ]
    return [rows[(7 * index) % len(rows)] for index in range(len(rows))]


@pytest.fixture
def files(tmp_path: Path) -> Path:
    (tmp_path / "calls.tok").write_text("# calls\n" + "".join(f"{line}\n" for line in CALLS))
    (tmp_path / "calls.csv").write_text("session,time,call\n" + "\n".join(event_rows()) + "\n")
    (tmp_path / "bad.csv").write_text("session,time,call\nu1,1,open\nu1,2,\n")
    (tmp_path / "letters.txt").write_text("abab\nbaab\n")
    return tmp_path


TABLE = "--table --sequence session --order time --event call"
SETTINGS = "--min-size 2 --max-size 3 -k 3"


def command(files: Path, text: str) -> list[str]:
    return shlex.split(text.format(dir=files, table=TABLE, settings=SETTINGS))


def test_lines_of_tokens_and_the_same_table_mine_alike(files: Path) -> None:
    status, words, _ = run(command(files, "mine {dir}/calls.tok --tokens {settings}"))
    assert status == 0
    assert words.splitlines() == [
        "pattern          length  support  found_in",
        "open read close       3        3         3",
        "open read             2        2         3",
        "read close            2        2         3",
    ]
    status, table, _ = run(command(files, "mine {dir}/calls.csv {table} {settings}"))
    assert (status, table) == (0, words)


def test_output_names_tokens_and_table_sequences(files: Path) -> None:
    status, out, _ = run(
        command(files, "mine {dir}/calls.csv {table} {settings} -k 1 --format json --occurrences")
    )
    assert status == 0
    [record] = json.loads(out)
    assert record["pattern"] == ["open", "read", "close"]
    assert [o["sequence"] for o in record["occurrences"]] == SESSIONS[:3]
    status, out, _ = run(command(files, "project {dir}/calls.csv 'stat read' {table}"))
    assert (status, out.splitlines()) == (
        0,
        ["sequence  start  end", "u3            1    3", "u9            0    3"],
    )
    status, out, _ = run(
        command(files, "project {dir}/calls.tok 'open read' --tokens --format csv")
    )
    assert (status, out.splitlines()) == (
        0,
        ["sequence,line,start,end", "0,2,0,2", "1,3,0,3", "2,4,1,3"],
    )


def test_bad_rows_skipped_on_request_are_told(files: Path) -> None:
    status, out, err = run(
        command(files, "project {dir}/bad.csv 'open' {table} --skip-bad-rows --order-as-text -q")
    )
    assert (status, out.splitlines()) == (0, ["sequence  start  end", "u1            0    1"])
    assert err == (
        f"quarn-miner project: {files}/bad.csv: skipped 1 bad row of 2: row 2, column 'call': an "
        "empty cell where an event belongs\n"
    )


def test_project_soft_measures_codes_of_sorted_tokens(files: Path) -> None:
    # close, open, read, stat, write: open read is 1 from open stat.
    status, out, _ = run(
        command(files, "project-soft {dir}/calls.tok 'open read' --tokens --tolerance 0.6")
    )
    assert status == 0
    assert [line.split()[0] for line in out.splitlines()[1:]] == ["0", "1", "2"]


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (
            "mine {dir}/bad.csv {table}",
            "{dir}/bad.csv: row 2, column 'call': an empty cell where an event belongs",
        ),
        ("mine {dir}/calls.tok --tokens --skip-bad-rows", "--skip-bad-rows goes with --table"),
        (
            "mine {dir}/calls.csv --table --sequence session --event kind",
            "{dir}/calls.csv: no column 'kind' in 'session', 'time', 'call'",
        ),
        ("mine {dir}/calls.csv --table --event call", "--table needs --sequence COLUMN"),
        ("mine {dir}/calls.tok --order time", "--order goes with --table"),
        (
            "mine {dir}/calls.csv {dir}/calls.csv {table}",
            "--table reads one table file, not standard input",
        ),
        ("mine --example --tokens", "--example is letters: it goes without --tokens and --table"),
        (
            "mine {dir}/calls.tok --tokens --alpha 0",
            "argument --alpha: must be from 1 to the number of distinct tokens, not 0",
        ),
        (
            "mine {dir}/calls.tok --tokens --alpha 6",
            "{dir}/calls.tok: --alpha 6 is above the 5 distinct tokens of the data",
        ),
        (
            "project-soft {dir}/calls.tok 'open seek' --tokens --tolerance 1",
            "token 'seek' of the pattern does not stand in {dir}/calls.tok, so it has no code "
            "to measure a distance from",
        ),
        ("mine {dir}/letters.txt --alpha 32", "argument --alpha: must be from 1 to 31, not 32"),
    ],
)
def test_bad_token_input_gets_one_line(files: Path, arguments: str, message: str) -> None:
    status, stdout, stderr = run(command(files, arguments))
    name = arguments.split()[0]
    assert (status, stdout) == (2, "")
    assert stderr == f"quarn-miner {name}: error: {message.format(dir=files)}\n"
