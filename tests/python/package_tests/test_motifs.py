import json
import random
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from helpers import run
from quarn_miner import Motif, SeriesRange, find_motifs, plot_motifs
from quarn_miner.cli import main
from quarn_miner.motifs import PLOT_DPI, PLOT_INCHES

# A dip then a peak, far out of the background's range.
SHAPE = [-3.0] * 12 + [3.0] * 12
# 660 on the grid of window starts (every 4 values), the rest 1 to 3 off it.
OFFSETS = [90, 233, 371, 518, 660, 805, 947, 1090]
# The settings of motifs_of() as options.
OPTIONS = "--window 32 --segments 8 --letters 5 --step 4 --min-size 4 --max-size 5".split()


def planted_series(seed: int = 3, length: int = 1200) -> list[float]:
    """Smooth noise with the shape planted at OFFSETS. White noise would
    average out within each segment: its words, all middle letters, would be
    the strongest motif."""
    rng = random.Random(seed)
    white = [rng.gauss(0.0, 1.0) for _ in range(length + 3)]
    # Four at a time, halved: a standard deviation of 1 again.
    series = [sum(white[index : index + 4]) / 2 for index in range(length)]
    for offset in OFFSETS:
        series[offset : offset + len(SHAPE)] = [value + rng.gauss(0.0, 0.2) for value in SHAPE]
    return series


def motifs_of(series: list[float], k: int) -> list[Motif]:
    return find_motifs(
        series, window=32, segments=8, letters=5, step=4, min_size=4, max_size=5, duration=2.0, k=k
    )


@pytest.fixture(scope="module")
def series() -> list[float]:
    return planted_series()


@pytest.fixture
def series_file(tmp_path: Path, series: list[float]) -> Path:
    path = tmp_path / "series.txt"
    path.write_text("".join(f"{value!r}\n" for value in series))
    return path


def overlap(found: SeriesRange, offset: int) -> int:
    return min(found.end, offset + len(SHAPE)) - max(found.start, offset)


@pytest.mark.parametrize("seed", [3, 11])
def test_the_top_motif_sits_where_the_shape_was_planted(seed: int) -> None:
    top = motifs_of(planted_series(seed), k=3)[0]
    # Low, low, high, high: the dip and the peak, two letters each.
    assert top.pattern == "aaee"
    for offset in OFFSETS:
        assert max(overlap(found, offset) for found in top.ranges) >= len(SHAPE) // 2, offset
    # The background holds nine tenths of the series but few of the ranges.
    on_shapes = [r for r in top.ranges if any(overlap(r, offset) > 0 for offset in OFFSETS)]
    assert len(on_shapes) >= 0.75 * len(top.ranges)


def test_letters_map_to_the_segments_they_average() -> None:
    # Windows of 5 from every 3rd value, 2 letters each: letter 0 averages
    # values 0 to 2 of its window, letter 1 values 2 to 4 (value 2 half each).
    # The windows from 0 and 3 are flat (bb); from 6, 0 0 1 2 2 rises (ac);
    # from 9, 2 2 0 0 0 falls (ca).
    series = [0.0] * 8 + [1.0, 2.0, 2.0] + [0.0] * 3
    found = find_motifs(
        series,
        window=5,
        segments=2,
        letters=3,
        step=3,
        min_size=1,
        max_size=2,
        duration=2.0,
        k=20,
        threads=1,
    )
    assert {motif.pattern: motif.ranges for motif in found if motif.ranges} == {
        "a": (SeriesRange(2, 6, 9), SeriesRange(3, 11, 14)),
        "b": (SeriesRange(0, 0, 3), SeriesRange(1, 3, 6)),
        "c": (SeriesRange(2, 8, 11), SeriesRange(3, 9, 12)),
        "ac": (SeriesRange(2, 6, 11),),
        "bb": (SeriesRange(0, 0, 5), SeriesRange(1, 3, 8)),
        "ca": (SeriesRange(3, 9, 14),),
    }


def png_size(path: Path) -> tuple[int, int]:
    content = path.read_bytes()
    assert content[:8] == b"\x89PNG\r\n\x1a\n"
    # The first chunk is IHDR: length, type, then width and height.
    length, kind, width, height = struct.unpack(">I4sII", content[8:24])
    assert (length, kind) == (13, b"IHDR")
    return width, height


def svg_size(path: Path) -> tuple[str, str]:
    root = ElementTree.parse(path).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    return root.attrib["width"], root.attrib["height"]


def test_plots_come_out_at_the_documented_size(tmp_path: Path, series: list[float]) -> None:
    pytest.importorskip("matplotlib")
    import matplotlib.image

    motifs = motifs_of(series, k=10)
    width, height = PLOT_INCHES
    plot_motifs(series, motifs, tmp_path / "motifs.png")
    assert png_size(tmp_path / "motifs.png") == (width * PLOT_DPI, height * PLOT_DPI)
    assert matplotlib.image.imread(tmp_path / "motifs.png").shape[:2] == (
        height * PLOT_DPI,
        width * PLOT_DPI,
    )
    # SVG measures in points, 72 an inch.
    plot_motifs(series, motifs[:1], tmp_path / "motifs.SVG")
    assert svg_size(tmp_path / "motifs.SVG") == (f"{width * 72:g}pt", f"{height * 72:g}pt")


@pytest.mark.parametrize(
    ("motifs", "path", "message"),
    [
        ([], "motifs.jpg", "motifs.jpg: the file name must end in .png or .svg"),
        ([], "png", "png: the file name must end in .png or .svg"),
        ([Motif("ab", 1, ())] * 11, "motifs.png", "a plot holds at most 10 motifs, not 11"),
    ],
)
def test_a_plot_that_cannot_be_made_is_refused(
    tmp_path: Path, motifs: list[Motif], path: str, message: str
) -> None:
    with pytest.raises(ValueError, match=message):
        plot_motifs([1.0, 2.0], motifs, tmp_path / path)
    assert not (tmp_path / path).exists()


def test_a_series_shorter_than_a_window_is_refused() -> None:
    with pytest.raises(ValueError, match="the series has 5 values, fewer than one window of 8"):
        find_motifs(
            [1, 2, 3, 4, 5],
            window=8,
            segments=4,
            letters=4,
            min_size=2,
            max_size=3,
            duration=2.0,
            k=1,
        )


def test_the_command_lists_the_motifs_and_plots_them(
    series_file: Path, series: list[float]
) -> None:
    pytest.importorskip("matplotlib")
    plot = series_file.with_name("motifs.png")
    arguments = [str(series_file), *OPTIONS, "-k", "3", "--format", "json", "--plot", str(plot)]
    status, stdout, stderr = run(["motifs", *arguments, "-q"])
    assert (status, stderr) == (0, "")
    expected = motifs_of(series, k=3)
    assert json.loads(stdout) == [
        {
            "pattern": motif.pattern,
            "length": len(motif.pattern),
            "support": motif.support,
            "words": len(motif.ranges),
            "ranges": [found._asdict() for found in motif.ranges],
        }
        for motif in expected
    ]
    assert png_size(plot) == (PLOT_INCHES[0] * PLOT_DPI, PLOT_INCHES[1] * PLOT_DPI)


def test_the_command_writes_a_table_best_first(series_file: Path) -> None:
    status, stdout, _ = run(["motifs", str(series_file), *OPTIONS, "-k", "3", "-q"])
    assert status == 0
    header, *lines = stdout.splitlines()
    assert header.split() == ["pattern", "length", "support", "words", "ranges"]
    pattern, length, support, words, *ranges = lines[0].split()
    assert (pattern, length) == ("aaee", "4")
    assert int(words) == len(ranges)
    assert all(r.count(":") == 1 and r.count("-") == 1 for r in ranges)
    supports = [int(line.split()[2]) for line in lines]
    assert int(support) == supports[0] == max(supports)


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (
            ["{short}"],
            "quarn-miner motifs: error: {short}: 5 values, fewer than one window of 32",
        ),
        (
            ["{series}", "--plot", "{dir}/motifs.jpg"],
            "quarn-miner motifs: error: argument --plot: {dir}/motifs.jpg: the file name must "
            "end in .png or .svg",
        ),
        (
            ["{series}", "--plot", "{dir}/missing/motifs.png"],
            "quarn-miner motifs: error: {dir}/missing/motifs.png: No such file or directory",
        ),
        (
            ["{series}", "--segments", "2"],
            "quarn-miner motifs: error: --min-size 3 is above --segments 2: no word holds a "
            "pattern that long",
        ),
        (
            ["{series}", "--window", "4", "--segments", "5", "--min-size", "2"],
            "quarn-miner motifs: error: --segments 5 is above --window 4",
        ),
        (
            ["{series}", "--min-size", "4", "--max-size", "3"],
            "quarn-miner motifs: error: --max-size 3 is below --min-size 4",
        ),
    ],
)
def test_bad_input_gets_one_line_and_status_2(
    series_file: Path, arguments: list[str], message: str
) -> None:
    short = series_file.with_name("short.txt")
    short.write_text("1\n2\n3\n4\n5\n")
    names = {"series": series_file, "short": short, "dir": series_file.parent}
    # Quiet: a slow start (matplotlib under a sanitizer) would add its timings.
    status, stdout, stderr = run(["motifs", "--quiet", *(a.format(**names) for a in arguments)])
    assert (status, stdout) == (2, "")
    assert stderr == message.format(**names) + "\n"


def test_plotting_without_matplotlib_says_how_to_get_it(
    series_file: Path, monkeypatch: pytest.MonkeyPatch, capsys: pytest.CaptureFixture[str]
) -> None:
    # None in sys.modules makes an import fail as if the package were missing.
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    plot = series_file.with_name("motifs.png")
    with pytest.raises(SystemExit) as exit:
        main(["motifs", str(series_file), "--plot", str(plot)])
    assert exit.value.code == 2
    assert capsys.readouterr() == (
        "",
        "quarn-miner motifs: error: --plot needs matplotlib: install it, or quarn-miner[plot]\n",
    )
    assert not plot.exists()
