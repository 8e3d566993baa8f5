import io
import json
import os
import re
import shlex
import subprocess
import sys
import textwrap
import time
from importlib.metadata import PackageNotFoundError, distribution
from pathlib import Path
from types import SimpleNamespace

import pytest

import quarn_miner
from helpers import EXAMPLE_DATABASE, console_script, run
from quarn_miner import timing
from quarn_miner.cli import main
from quarn_miner.planted import EXAMPLE_MOTIFS

# The worked example as a file, after a comment and a blank line to skip,
# and its settings; the alphabet is a and b, the highest letter in the file.
EXAMPLE_TEXT = "# the worked example\n\n" + "".join("".join(row) + "\n" for row in EXAMPLE_DATABASE)
EXAMPLE_OPTIONS = ["--min-size", "1", "--max-size", "2", "--duration", "2"]


@pytest.fixture
def files(tmp_path: Path) -> Path:
    for name, content in {
        "small.txt": EXAMPLE_TEXT.encode(),
        "empty.txt": b"",
        "comments.txt": b"# nothing but\n\n# comments\n",
        "accent.txt": "ab\nbé\n".encode(),
        "upper.txt": b"ABC\n",
        "series.txt": b"1\nx\n",
        "short.txt": b"1\n2\n3\n4\n5\n",
        "levels.csv": b"time,level\n0,1\n",
    }.items():
        (tmp_path / name).write_bytes(content)
    return tmp_path


def case(command: str, message: str, stdin: bytes = b"") -> object:
    """A command line, shell-quoted, with {dir} for the folder of `files`,
    and the one line of error it must give."""
    return pytest.param(shlex.split(command), stdin, message, id=command)


BAD_INPUT = [
    # Files that cannot be read or hold nothing to mine.
    case(
        "mine {dir}/missing.txt",
        "quarn-miner mine: error: {dir}/missing.txt: No such file or directory",
    ),
    case("mine {dir}", "quarn-miner mine: error: {dir}: Is a directory"),
    case("mine {dir}/empty.txt", "quarn-miner mine: error: {dir}/empty.txt: no sequences"),
    case("mine {dir}/comments.txt", "quarn-miner mine: error: {dir}/comments.txt: no sequences"),
    case("mine -", "quarn-miner mine: error: <stdin>: no sequences"),
    case(
        "mine {dir}/upper.txt --symbols as-is",
        "quarn-miner mine: error: {dir}/upper.txt: no symbol from 'a' up, "
        "where the alphabet starts; give --alpha",
    ),
    # Symbols the module cannot take.
    case(
        "mine {dir}/accent.txt",
        "quarn-miner mine: error: {dir}/accent.txt:2: symbol 'é' (code 233) in column 2 "
        "is above code 127",
    ),
    case(
        "mine -",
        "quarn-miner mine: error: <stdin>:2: invalid UTF-8 at byte 2",
        stdin=b"ab\nb\xffa\n",
    ),
    case(
        "project {dir}/accent.txt ab",
        "quarn-miner project: error: {dir}/accent.txt:2: symbol 'é' (code 233) in column 2 "
        "is above code 127",
    ),
    case(
        "project {dir}/small.txt aé",
        "quarn-miner project: error: argument PATTERN: symbol 'é' (code 233) is above code 127",
    ),
    case(
        "project {dir}/small.txt ''",
        "quarn-miner project: error: argument PATTERN: the pattern is empty",
    ),
    # Settings out of range.
    case(
        "mine {dir}/small.txt -k 0",
        "quarn-miner mine: error: argument -k: must be at least 1, not 0",
    ),
    case(
        "mine {dir}/small.txt -k ten",
        "quarn-miner mine: error: argument -k: not a whole number: 'ten'",
    ),
    case(
        "mine {dir}/small.txt --alpha 0",
        "quarn-miner mine: error: argument --alpha: must be from 1 to 31, not 0",
    ),
    case(
        "mine {dir}/small.txt --alpha 32",
        "quarn-miner mine: error: argument --alpha: must be from 1 to 31, not 32",
    ),
    case(
        "mine {dir}/small.txt --min-size 3 --max-size 2",
        "quarn-miner mine: error: --max-size 2 is below --min-size 3",
    ),
    case(
        "mine {dir}/small.txt --duration -1",
        "quarn-miner mine: error: argument --duration: must be a finite number of at least 0, "
        "not -1",
    ),
    case(
        "mine {dir}/small.txt --duration nan",
        "quarn-miner mine: error: argument --duration: must be a finite number of at least 0, "
        "not nan",
    ),
    case(
        "project {dir}/small.txt ab --duration -0.5",
        "quarn-miner project: error: argument --duration: must be a finite number of at least 0, "
        "not -0.5",
    ),
    case(
        "project-soft {dir}/small.txt ab --tolerance -0.5",
        "quarn-miner project-soft: error: argument --tolerance: must be a finite number of "
        "at least 0, not -0.5",
    ),
    case(
        "project-soft {dir}/small.txt ab",
        "quarn-miner project-soft: error: the following arguments are required: --tolerance",
    ),
    # Options and commands that do not exist or do not go together.
    case(
        "mine {dir}/small.txt --frobnicate",
        "quarn-miner: error: unrecognized arguments: --frobnicate",
    ),
    case(
        "frobnicate",
        "quarn-miner: error: argument COMMAND: invalid choice: 'frobnicate' "
        "(choose from 'mine', 'project', 'project-soft', 'sax', 'motifs')",
    ),
    case("", "quarn-miner: error: the following arguments are required: COMMAND"),
    case("mine", "quarn-miner mine: error: one of the arguments FILE --example is required"),
    case(
        "mine {dir}/small.txt --example",
        "quarn-miner mine: error: argument --example: not allowed with argument FILE",
    ),
    case(
        "mine {dir}/small.txt --format xml",
        "quarn-miner mine: error: argument --format: invalid choice: 'xml' "
        "(choose from 'table', 'csv', 'json')",
    ),
    case(
        "mine {dir}/small.txt -q -v",
        "quarn-miner mine: error: argument -v/--verbose: not allowed with argument -q/--quiet",
    ),
    # Series that make no words.
    case("sax {dir}/series.txt", "quarn-miner sax: error: {dir}/series.txt:2: not a number: 'x'"),
    case(
        "sax {dir}/short.txt --window 8",
        "quarn-miner sax: error: {dir}/short.txt: 5 values, fewer than one window of 8",
    ),
    case(
        "sax {dir}/short.txt --letters 27",
        "quarn-miner sax: error: argument --letters: must be from 2 to 26, not 27",
    ),
    # Settings past the native 32-bit integers.
    case(
        "mine {dir}/small.txt -k 2147483648",
        "quarn-miner mine: error: argument -k: must be at most 2147483647, not 2147483648",
    ),
    case(
        "mine {dir}/small.txt --min-size 99999999999",
        "quarn-miner mine: error: argument --min-size: must be at most 2147483647, not 99999999999",
    ),
    case(
        "mine {dir}/small.txt --max-size 2147483648",
        "quarn-miner mine: error: argument --max-size: must be at most 2147483647, not 2147483648",
    ),
    case(
        "project {dir}/small.txt ab --threads 2147483648",
        "quarn-miner project: error: argument --threads: must be from 1 to 1024, not 2147483648",
    ),
    case(
        "mine {dir}/small.txt --threads 1025",
        "quarn-miner mine: error: argument --threads: must be from 1 to 1024, not 1025",
    ),
    # Standard input read once only.
    case(
        "mine - -",
        "quarn-miner mine: error: argument FILE: - is given more than once: standard input "
        "can be read only once",
        stdin=b"ab\n",
    ),
    case(
        "project {dir}/small.txt - - ab",
        "quarn-miner project: error: argument FILE: - is given more than once: standard input "
        "can be read only once",
        stdin=b"ab\n",
    ),
    case(
        "mine {dir}/small.txt --threads 0",
        "quarn-miner mine: error: argument --threads: must be from 1 to 1024, not 0",
    ),
    case(
        "sax {dir}/short.txt --letters 1",
        "quarn-miner sax: error: argument --letters: must be from 2 to 26, not 1",
    ),
    case(
        "sax {dir}/short.txt --window 4 --segments 5",
        "quarn-miner sax: error: --segments 5 is above --window 4",
    ),
    case(
        "sax {dir}/short.txt --step 0",
        "quarn-miner sax: error: argument --step: must be at least 1, not 0",
    ),
    case(
        "sax {dir}/levels.csv --column volume",
        "quarn-miner sax: error: {dir}/levels.csv:1: no column 'volume' in the header time, level",
    ),
    case(
        "sax {dir}/levels.csv --column 0",
        "quarn-miner sax: error: argument --column: must be at least 1, not 0",
    ),
]


@pytest.mark.parametrize(("arguments", "stdin", "message"), BAD_INPUT)
def test_bad_input_gets_one_line_and_status_2(
    files: Path, arguments: list[str], stdin: bytes, message: str
) -> None:
    status, stdout, stderr = run([a.format(dir=files) for a in arguments], stdin)
    assert (status, stdout) == (2, "")
    assert stderr == message.format(dir=files) + "\n"


def test_demo_command_finds_the_planted_motifs() -> None:
    status, stdout, stderr = run(["mine", "--example"])
    assert status == 0
    assert stderr.startswith(
        "built-in example: 400 sequences of 12 letters, planted motifs cafe, hag, bead\n"
    )
    header, *lines = stdout.splitlines()
    assert header.split() == ["pattern", "length", "support", "found_in"]
    rows = [line.split() for line in lines]
    assert len(rows) == 10
    supports = [int(row[2]) for row in rows]
    assert supports == sorted(supports, reverse=True)
    # The best patterns are pieces of the planted motifs.
    assert all(any(row[0] in motif for motif in EXAMPLE_MOTIFS) for row in rows[:5])
    assert {"bead", "caf", "hag"} <= {row[0] for row in rows}


def test_sax_words_pipe_into_mine(tmp_path: Path) -> None:
    # Twelve periods of the same shape, one window each: twelve equal words.
    shape = [0, 1, 3, 6, 3, 1, 0, -2]
    series = tmp_path / "series.txt"
    series.write_text("".join(f"{value}\n" for value in shape * 12))
    status, words, stderr = run(
        ["sax", str(series), "--window", "8", "--segments", "4", "--letters", "4", "--quiet"]
    )
    assert (status, stderr) == (0, "")
    assert words == "bdca\n" * 12
    status, stdout, stderr = run(
        ["mine", "-", "--min-size", "4", "--max-size", "4", "-k", "1", "--quiet"], words.encode()
    )
    assert (status, stderr) == (0, "")
    assert stdout.splitlines()[1].split() == ["bdca", "4", "12", "12"]


def test_mine_lists_every_pattern_with_its_occurrences(
    files: Path, capsys: pytest.CaptureFixture[str]
) -> None:
    path = str(files / "small.txt")
    assert main(["mine", path, *EXAMPLE_OPTIONS, "--sort-alpha", "--occurrences"]) == 0
    # The alphabet is a and b, the highest letter in the file: no c with support 0.
    assert capsys.readouterr() == (
        textwrap.dedent(
            """\
            pattern  length  support  found_in  occurrences
            a             1        3         3  0@3:0-1* 1@4:0-1* 2@5:1-2*
            ab            2        2         2  0@3:0-2* 1@4:0-2*
            b             1        3         3  0@3:1-2* 1@4:1-2* 2@5:0-1*
            ba            2        1         1  2@5:0-2*
            """
        ),
        "",
    )


def test_mine_lists_the_best_first(files: Path, capsys: pytest.CaptureFixture[str]) -> None:
    assert main(["mine", str(files / "small.txt"), *EXAMPLE_OPTIONS, "--format", "json"]) == 0
    found = json.loads(capsys.readouterr().out)
    assert [(row["pattern"], row["support"]) for row in found][2:] == [("ab", 2), ("ba", 1)]
    assert {row["pattern"] for row in found[:2]} == {"a", "b"}


EVENTS = "abcab\nbcabc\ncabca\nabcca\n"


@pytest.mark.parametrize(
    ("options", "listed"),
    [
        # The true top 4: abca and cab tie at 3, above aba with 2.
        ([], ["abc", "bca", "abca", "cab"]),
        (["--threads", "1"], ["abc", "bca", "abca", "cab"]),
        (["--threads", "3"], ["abc", "bca", "abca", "cab"]),
        # The module's search keeps four as it goes and misses abca.
        (["--best-first"], ["abc", "bca", "cab", "aba"]),
    ],
)
def test_mine_k_is_the_true_top_k_unless_best_first(
    tmp_path: Path, options: list[str], listed: list[str]
) -> None:
    (tmp_path / "events.txt").write_text(EVENTS)
    status, stdout, _ = run(["mine", str(tmp_path / "events.txt"), "-k", "4", *options, "-q"])
    assert status == 0
    assert [line.split()[0] for line in stdout.splitlines()[1:]] == listed


@pytest.mark.parametrize(
    ("options", "told"),
    [
        (
            ["--duration", "1"],
            "quarn-miner mine: every listed support is 0: support counts only occurrences "
            "with fewer unmatched positions than (duration - 1) x the pattern's length without "
            "its last symbol, and with --duration 1 none has; with a --duration of 2 or more, "
            "occurrences without gaps count\n",
        ),
        (
            ["--min-size", "9", "--max-size", "9"],
            "quarn-miner mine: no pattern of 9 to 9 symbols occurs in {path}; try a smaller "
            "--min-size or a larger --duration\n",
        ),
        (["--duration", "2"], ""),
    ],
)
def test_a_table_of_nothing_says_why(tmp_path: Path, options: list[str], told: str) -> None:
    path = tmp_path / "events.txt"
    path.write_text(EVENTS)
    status, _, stderr = run(["mine", str(path), *options])
    assert (status, stderr) == (0, told.format(path=path))


@pytest.mark.parametrize(
    ("arguments", "told"),
    [
        (
            ["project", "{events}", "zzz"],
            "quarn-miner project: symbol 'z' of the pattern zzz does not stand in {events}\n",
        ),
        (
            ["project", "{events}", "{more}"],
            "quarn-miner project: {more} is taken as the pattern, and it is also a file: give "
            "the files first, then the pattern\n",
        ),
        (
            ["project", "{events}", "cba", "--duration", "1"],
            "quarn-miner project: no sequence of {events} holds cba within --duration 1 x 3 "
            "positions; try a larger --duration\n",
        ),
        (
            ["project-soft", "{events}", "cab", "--tolerance", "0"],
            "quarn-miner project-soft: with --tolerance 0 no window passes: a window passes "
            "when its distance to the pattern is below tolerance x the pattern's length\n",
        ),
        (["project-soft", "{events}", "cab", "--tolerance", "0", "-q"], ""),
        (["project", "{events}", "cab"], ""),
    ],
)
def test_an_empty_table_of_occurrences_says_why(
    tmp_path: Path, arguments: list[str], told: str
) -> None:
    paths = {"events": tmp_path / "events.txt", "more": tmp_path / "more.txt"}
    paths["events"].write_text(EVENTS)
    paths["more"].write_text("bcabca\n")
    status, stdout, stderr = run([argument.format(**paths) for argument in arguments])
    assert (status, stderr) == (0, told.format(**paths))
    assert stdout.startswith("sequence")


@pytest.mark.parametrize(
    ("redirect", "reason"),
    [(">/dev/full", "No space left on device"), (">&-", "standard output is closed")],
)
def test_output_that_cannot_be_written_is_one_line(redirect: str, reason: str) -> None:
    result = subprocess.run(
        ["sh", "-c", f'"$@" {redirect}', "sh", *console_script(), "mine", "--example", "-q"],
        stderr=subprocess.PIPE,
        timeout=120,
        check=False,
    )
    assert result.returncode == 1
    assert result.stderr == f"quarn-miner: error: cannot write the output: {reason}\n".encode()


def test_a_reader_that_leaves_early_ends_the_run_quietly() -> None:
    with subprocess.Popen(
        [*console_script(), "sax", "-", "--window", "2", "--segments", "1", "-q"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    ) as process:
        assert process.stdout is not None
        assert process.stderr is not None
        process.stdout.close()
        _, stderr = process.communicate(b"".join(b"%d\n" % i for i in range(200_000)), timeout=120)
    assert process.returncode == 1
    assert stderr == b""


DNA = "ACGTACGT\nCGTACGTA\nGTACGTAC\nTTACGGAC\n"
TAKEN_AS = (
    "quarn-miner: the symbols ACGT of {path} are taken as abcd; --symbols as-is keeps them "
    "as they are\n"
)


@pytest.mark.parametrize(
    ("arguments", "status", "stdout", "stderr"),
    [
        # Mapped onto a, b, c, d for the search, told back as the data has them.
        (["mine", "{path}", "-k", "3"], 0, ["ACG", "ACGA", "CGA"], TAKEN_AS),
        (["mine", "{path}", "-k", "3", "--symbols", "sorted"], 0, ["ACG", "ACGA", "CGA"], ""),
        (
            ["mine", "{path}", "--symbols", "as-is"],
            2,
            [],
            "quarn-miner mine: error: {path}: no symbol from 'a' up, where the alphabet "
            "starts; give --alpha\n",
        ),
        (["project", "{path}", "CGT"], 0, ["0", "1", "2"], TAKEN_AS),
        (
            ["project-soft", "{path}", "CGX", "--tolerance", "1", "-q"],
            2,
            [],
            "quarn-miner project-soft: error: symbol 'X' of the pattern does not stand in {path}\n",
        ),
    ],
)
def test_symbols_that_are_not_letters_from_a(
    tmp_path: Path, arguments: list[str], status: int, stdout: list[str], stderr: str
) -> None:
    path = tmp_path / "dna.txt"
    path.write_text(DNA)
    result = run([argument.format(path=path) for argument in arguments])
    assert result[0] == status
    assert [line.split()[0] for line in result[1].splitlines()[1:]] == stdout
    assert result[2] == stderr.format(path=path)


def test_more_symbols_than_an_alphabet_holds(tmp_path: Path) -> None:
    path = tmp_path / "wide.txt"
    path.write_text("".join(chr(code) for code in range(33, 80)) + "\n")
    assert run(["mine", str(path), "--symbols", "sorted"]) == (
        2,
        "",
        f"quarn-miner mine: error: {path}: 47 distinct symbols, more than the 31 an alphabet "
        "holds\n",
    )


def test_version_is_the_package_version() -> None:
    status, stdout, _ = run(["--version"])
    assert (status, stdout) == (0, f"quarn-miner {quarn_miner.__version__}\n")
    try:
        assert distribution("quarn-miner").version == quarn_miner.__version__
    except PackageNotFoundError:
        pytest.skip("the package runs from the build tree, not installed")


def test_a_wrong_thread_setting_in_the_environment_is_one_line(tmp_path: Path) -> None:
    (tmp_path / "events.txt").write_text(EVENTS)
    result = subprocess.run(
        [*console_script(), "mine", str(tmp_path / "events.txt")],
        capture_output=True,
        timeout=120,
        check=False,
        env={**os.environ, "QUARN_THREADS": "many"},
    )
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr == (
        b"quarn-miner mine: error: QUARN_THREADS must be a whole number from 1 to 1024, "
        b"not 'many'\n"
    )


def test_mine_settings_reach_the_miner(files: Path, capsys: pytest.CaptureFixture[str]) -> None:
    path = str(files / "small.txt")
    main(["mine", path, *EXAMPLE_OPTIONS, "--sort-alpha", "--alpha", "3", "--format", "csv"])
    assert [line.split(",")[0] for line in capsys.readouterr().out.splitlines()] == [
        "pattern",
        "a",
        "ab",
        "b",
        "ba",
        "c",
    ]
    main(["mine", path, *EXAMPLE_OPTIONS, "--sort-alpha", "-k", "2", "--format", "csv"])
    assert capsys.readouterr().out == "pattern,length,support,found_in\na,1,3,3\nb,1,3,3\n"


def test_mine_reads_standard_input(
    monkeypatch: pytest.MonkeyPatch, capsys: pytest.CaptureFixture[str]
) -> None:
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(EXAMPLE_TEXT.encode())))
    arguments = [
        "mine",
        "-",
        *EXAMPLE_OPTIONS,
        "--min-size",
        "2",
        "--sort-alpha",
        "--format",
        "csv",
    ]
    assert main(arguments) == 0
    assert capsys.readouterr().out == "pattern,length,support,found_in\nab,2,2,2\nba,2,1,1\n"


@pytest.mark.parametrize(
    ("arguments", "expected"),
    [
        # Positions before the first match are no gaps; the budget is 1 gap.
        (["project", "ab", "--duration", "1.5"], "0 1 2 4\n1 2 0 3\n3 5 0 2"),
        (["project", "ab", "--duration", "1"], "0 1 2 4\n3 5 0 2"),
        # By default up to one gap per symbol.
        (["project", "ab"], "0 1 2 4\n1 2 0 3\n2 4 0 4\n3 5 0 2"),
        # a, b is within distance 1 x 2 of a, c; a, x is not.
        (["project-soft", "ac", "--tolerance", "1"], "0 1 2 4\n2 4 0 2\n3 5 0 2"),
        (["project-soft", "ac", "--tolerance", "0"], ""),
        (["project", "zz"], ""),
    ],
)
def test_project(
    tmp_path: Path, capsys: pytest.CaptureFixture[str], arguments: list[str], expected: str
) -> None:
    path = tmp_path / "data.txt"
    # Each sequence with its line.
    path.write_text("xxab\naxb\n\naccb\nab\n")
    command, pattern, *options = arguments
    assert main([command, str(path), pattern, *options]) == 0
    header, *lines = capsys.readouterr().out.splitlines()
    assert header.split() == ["sequence", "line", "start", "end"]
    assert "\n".join(" ".join(line.split()) for line in lines) == expected


def test_several_files_are_numbered_in_order_and_named_in_the_output(
    tmp_path: Path, capsys: pytest.CaptureFixture[str]
) -> None:
    first, second = tmp_path / "one.txt", tmp_path / "two.txt"
    first.write_text("# events\nxxab\n")
    second.write_text("axb\n\nab\n")
    files = [str(first), str(second)]
    assert main(["project", *files, "ab", "--format", "csv"]) == 0
    assert capsys.readouterr().out == (
        f"sequence,file,line,start,end\n0,{first},2,2,4\n1,{second},1,0,3\n2,{second},3,0,2\n"
    )
    settings = ["--alpha", "1", "--min-size", "2", "--max-size", "2", "-k", "1"]
    assert main(["mine", *files, *settings, "--occurrences", "--format", "csv"]) == 0
    assert capsys.readouterr().out == (
        "pattern,length,support,found_in,occurrences\n"
        # The occurrence in sequence 1 leaves x unmatched: too many for
        # support at the default duration 2, (2 - 1) x 1 = 1.
        f"ab,2,2,3,0@{first}:2:2-4* 1@{second}:1:0-3 2@{second}:3:0-2*\n"
    )
    second.write_text("ab\na b\n")
    with pytest.raises(SystemExit) as exited:
        main(["mine", *files])
    assert exited.value.code == 2
    assert capsys.readouterr().err.startswith(
        f"quarn-miner mine: error: {second}:2: a space in column 2 inside a sequence"
    )


def test_timing_goes_to_standard_error_when_asked(
    files: Path, capsys: pytest.CaptureFixture[str]
) -> None:
    path = str(files / "small.txt")
    main(["mine", path, *EXAMPLE_OPTIONS])
    assert capsys.readouterr().err == ""
    main(["mine", path, *EXAMPLE_OPTIONS, "--verbose"])
    stages = capsys.readouterr().err.splitlines()
    assert [re.sub(r"\d+\.\d\d s$", "T s", line) for line in stages] == [
        "read 3 sequences in T s",
        "mined 4 patterns over 2 letters in T s",
        "wrote 4 patterns in T s",
    ]
    path_of_one = files / "one.txt"
    path_of_one.write_text("ab\n")
    main(["mine", str(path_of_one), "--alpha", "1", "--min-size", "1", "-k", "1", "--verbose"])
    stages = capsys.readouterr().err.splitlines()
    assert [re.sub(r"\d+\.\d\d s$", "T s", line) for line in stages] == [
        "read 1 sequence in T s",
        "mined 1 pattern over 1 letter in T s",
        "wrote 1 pattern in T s",
    ]
    main(["mine", "--example", "--quiet"])
    assert capsys.readouterr().err == ""


def test_a_slow_run_tells_all_its_stages(monkeypatch: pytest.MonkeyPatch) -> None:
    now = iter([0.0, 0.1, 0.3, 0.9, 0.95])
    monkeypatch.setattr(timing, "time", SimpleNamespace(perf_counter=lambda: next(now)))
    stream = io.StringIO()
    clock = timing.StageClock(stream)
    clock.lap("read")
    clock.lap("converted")
    assert stream.getvalue() == ""
    clock.lap("mined")
    clock.lap("wrote")
    assert stream.getvalue() == (
        "read in 0.10 s\nconverted in 0.20 s\nmined in 0.60 s\nwrote in 0.05 s\n"
    )


class Terminal(io.StringIO):
    def isatty(self) -> bool:
        return True


class Search:
    """Stands for a running search, its progress read by the progress line."""

    patterns_taken = 1
    weakest_kept = 7


@pytest.mark.parametrize(
    ("stream", "enabled", "shown"),
    [(Terminal(), True, True), (Terminal(), False, False), (io.StringIO(), True, False)],
    ids=["terminal", "quiet", "pipe"],
)
def test_a_long_search_shows_its_progress_on_a_terminal_only(
    stream: io.StringIO, enabled: bool, shown: bool
) -> None:
    search = Search()
    with timing.shown_progress(stream, search, enabled=enabled, after=0):
        deadline = time.monotonic() + (30 if shown else 0.5)
        while "taken" not in stream.getvalue() and time.monotonic() < deadline:
            time.sleep(0.01)
    told = stream.getvalue()
    if not shown:
        assert told == ""
        return
    # Rewritten in place, and wiped at the end.
    assert told.startswith("\rmining: 1 pattern taken, weakest kept support 7\x1b[K")
    assert told.endswith("\r\x1b[K")


@pytest.mark.parametrize("cluster", [[], ["--workers", "1"]])
def test_a_file_name_that_is_no_utf8_is_written_as_given(
    tmp_path: Path, cluster: list[str]
) -> None:
    named = os.fsencode(tmp_path) + b"/\xff\xfe.txt"
    other = tmp_path / "other.txt"
    with open(named, "wb") as file:
        file.write(b"ab\n")
    other.write_bytes(b"ab\n")
    done = subprocess.run(
        [*console_script(), "project", os.fsdecode(named), str(other), "ab", "-q", *cluster],
        capture_output=True,
        timeout=120,
        check=False,
    )
    assert (done.returncode, done.stderr) == (0, b"")
    rows = [line.split() for line in done.stdout.splitlines()]
    assert rows[1:] == [
        [b"0", named, b"1", b"0", b"2"],
        [b"1", os.fsencode(other), b"1", b"0", b"2"],
    ]
