import csv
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
    (tmp_path / "calls.tok").write_text("\n" + "".join(f"{line}\n" for line in CALLS))
    (tmp_path / "calls.csv").write_text("session,time,call\n" + "\n".join(event_rows()) + "\n")
    (tmp_path / "bad.csv").write_text("session,time,call\nu1,1,open\nu1,2,\n")
    (tmp_path / "letters.txt").write_text("abab\nbaab\n")
    (tmp_path / "tags.tok").write_text("#python #rust\n# python\n#python\n")
    (tmp_path / "levels.tok").write_text("9 9 2\n9 9 9\n1 1 10\n")
    (tmp_path / "levels.csv").write_text(
        "line,level\n"
        + "".join(
            f"l{number},{level}\n"
            for number, line in enumerate(["9 9 2", "9 9 9", "1 1 10"])
            for level in line.split()
        )
    )
    (tmp_path / "header.txt").write_text("session,time,call\nu1,1,open\n")
    (tmp_path / "commas.tok").write_text("a,b c\nd\n")
    (tmp_path / "pages.csv").write_text(
        'session,page\ns1,Page View\ns1,"Add to Cart"\ns2,Page View\ns2,x\ns2,"Add to Cart"\n'
        's3,"it\'s"\n'
    )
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
        *[
            (
                f"{name} {{dir}}/calls.tok 'open seek' --tokens{option}",
                "token 'seek' of the pattern does not stand in {dir}/calls.tok",
            )
            for name, option in (("project", ""), ("project-soft", " --tolerance 1"))
        ],
        (
            'project {dir}/pages.csv "\'Page View" --table --sequence session --event page',
            'argument PATTERN: pattern "\'Page View": no closing quotation',
        ),
        ("mine {dir}/letters.txt --alpha 32", "argument --alpha: must be from 1 to 31, not 32"),
    ],
)
def test_bad_token_input_gets_one_line(files: Path, arguments: str, message: str) -> None:
    status, stdout, stderr = run(command(files, arguments))
    name = arguments.split()[0]
    assert (status, stdout) == (2, "")
    assert stderr == f"quarn-miner {name}: error: {message.format(dir=files)}\n"


@pytest.mark.parametrize(
    ("arguments", "sequences"),
    [
        # A line of #words is a sequence like any other.
        ("project {dir}/tags.tok '#python' --tokens", ["0", "2"]),
        ("project {dir}/tags.tok '# python' --tokens", ["1"]),
        # Whole numbers are levels: 9 9 9 lies nearest 9 9 10.
        ("project-soft {dir}/levels.tok '9 9 10' --tokens --tolerance 0.4", ["1"]),
        # So are a table's events of whole numbers, though a CSV file's are text.
        (
            "project-soft {dir}/levels.csv '9 9 10' --table --sequence line --event level "
            "--tolerance 0.4",
            ["l1"],
        ),
    ],
)
def test_token_files_are_read_as_written(files: Path, arguments: str, sequences: list[str]) -> None:
    status, out, _ = run(command(files, f"{arguments} --format csv"))
    assert status == 0
    assert [line.split(",")[0] for line in out.splitlines()[1:]] == sequences


@pytest.mark.parametrize(
    ("name", "why"),
    [
        ("calls.csv", "its name ends in .csv"),
        ("header.txt", "a first line of comma-separated names"),
        ("calls.tok", None),
        ("commas.tok", None),
    ],
)
def test_tokens_on_a_table_hint_at_table_once(files: Path, name: str, why: str | None) -> None:
    status, _, stderr = run(command(files, f"mine {{dir}}/{name} {{dir}}/{name} --tokens -k 1"))
    assert status == 0
    hints = [line for line in stderr.splitlines() if "looks like a table" in line]
    if why is None:
        assert hints == []
    else:
        assert hints == [
            f"quarn-miner mine: {files}/{name} looks like a table ({why}): --tokens reads each "
            "of its lines as one sequence of words; --table --sequence COLUMN --event COLUMN "
            "reads it as an event table"
        ]


def test_a_pattern_of_tokens_with_spaces_goes_back_in_as_it_came_out(files: Path) -> None:
    table = "--table --sequence session --event page"
    status, out, _ = run(command(files, f"mine {{dir}}/pages.csv {table} --min-size 2 -k 1"))
    assert status == 0
    assert out.splitlines()[1].split("  ")[0] == "'Page View' 'Add to Cart'"
    status, out, _ = run(
        command(
            files, f"mine {{dir}}/pages.csv {table} --min-size 1 --max-size 1 -k 4 --format csv"
        )
    )
    assert status == 0
    patterns = [row[0] for row in csv.reader(out.splitlines()[1:])]
    assert patterns == ["'Add to Cart'", "'Page View'", "'it'\"'\"'s'", "x"]
    status, out, _ = run(
        command(files, f"mine {{dir}}/pages.csv {table} --min-size 2 -k 1 --format json")
    )
    assert json.loads(out)[0]["pattern"] == ["Page View", "Add to Cart"]
    for locate, pattern, sequences in (
        ("project", "'Page View' 'Add to Cart'", ["s1", "s2"]),
        ("project-soft --tolerance 0.1", "'Page View' 'Add to Cart'", ["s1"]),
        ("project", "'it'\"'\"'s'", ["s3"]),
    ):
        status, out, _ = run(
            [
                *command(files, f"{locate} {{dir}}/pages.csv"),
                pattern,
                *command(files, f"{table} --format csv"),
            ]
        )
        assert status == 0
        assert [line.split(",")[0] for line in out.splitlines()[1:]] == sequences
