"""The Python examples of the README and of docs/ print what the docs say
they print. An example is a python block that starts with an import, a
whole program, followed by a plain block of its output (or by none, when it
prints nothing); each runs as a
script in a fresh interpreter, in a folder that holds the files the docs'
examples read. A python block that starts otherwise is a part of a larger
program, and runs nowhere."""

import re
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

from helpers import script_environment

ROOT = Path(__file__).resolve().parents[3]
DOCS = [ROOT / "README.md", ROOT / "docs" / "usage.md", ROOT / "docs" / "cluster.md"]

# The files that the docs' examples read, as the docs' console examples
# write them.
EVENTS = "abcab\nbcabc\ncabca\nabcca\n"
MORE = "# more events\nbcabca\n\ncaab\n"

BLOCK = re.compile(r"^```(\w*)\n(.*?)^```\n", re.MULTILINE | re.DOTALL)


@dataclass(frozen=True)
class Example:
    where: str
    code: str
    output: str


def examples(path: Path) -> list[Example]:
    """Each python block of the file that starts with an import, with the
    plain block that follows it, or with no output where none follows."""
    text = path.read_text()
    blocks = list(BLOCK.finditer(text))
    found = []
    for block, after in zip(blocks, [*blocks[1:], None], strict=True):
        language, code = block.group(1), block.group(2)
        if language != "python" or not code.startswith(("import ", "from ")):
            continue
        output = ""
        if (
            after is not None
            and after.group(1) == ""
            and not text[block.end() : after.start()].strip()
        ):
            output = after.group(2)
        where = f"{path.relative_to(ROOT)}:{line_of(text, block.start())}"
        found.append(Example(where, code, output))
    return found


def line_of(text: str, offset: int) -> int:
    return text.count("\n", 0, offset) + 1


def clicks_csv() -> str:
    """clicks.csv as docs/usage.md shows it with `cat`."""
    text = (ROOT / "docs" / "usage.md").read_text()
    found = re.search(r"^\$ cat clicks\.csv\n(.*?)^\$ ", text, re.MULTILINE | re.DOTALL)
    assert found is not None, "docs/usage.md no longer shows clicks.csv"
    return found.group(1)


EXAMPLES = [example for path in DOCS for example in examples(path)]


def test_each_doc_has_examples() -> None:
    for path in DOCS:
        assert examples(path), f"no examples found in {path.name}"


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda example: example.where)
def test_example_prints_what_the_docs_say(example: Example, tmp_path: Path) -> None:
    if "distributed" in example.code:
        pytest.importorskip("distributed")
    (tmp_path / "events.txt").write_text(EVENTS)
    (tmp_path / "more.txt").write_text(MORE)
    (tmp_path / "clicks.csv").write_text(clicks_csv())
    script = tmp_path / "example.py"
    script.write_text(example.code)
    done = subprocess.run(
        [sys.executable, str(script)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=300,
        env=script_environment(),
        check=False,
    )
    assert done.returncode == 0, f"{example.where}: exit {done.returncode}: {done.stderr[-2000:]}"
    assert done.stdout == example.output
