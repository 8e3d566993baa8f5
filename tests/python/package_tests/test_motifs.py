import csv
import importlib.util
import io
import json
import math
import random
import struct
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path
from typing import Any

import numpy
import pytest

from helpers import run
from quarn_miner import Motif, SeriesRange, find_motifs, plot_motifs
from quarn_miner.cli import main
from quarn_miner.motifs import (
    SaxShape,
    _merged,
    _proposed,
    sax_shape,
    write_motifs,
)
from quarn_miner.plots import PLOT_DPI, PLOT_INCHES

# Shapes of one window's length, 3 high, planted in noise of deviation 0.5.
LENGTH = 60


def bump(index: int, centre: float = 30.0, width: float = 8.0) -> float:
    return math.exp(-(((index - centre) / width) ** 2))


SHAPES = {
    "bump": [3 * bump(i) for i in range(LENGTH)],
    "ramp": [-1.5 + 3 * i / (LENGTH - 1) for i in range(LENGTH)],
    "double peak": [3 * (bump(i, 15, 6) + bump(i, 45, 6)) for i in range(LENGTH)],
    "dip": [-3 * bump(i) for i in range(LENGTH)],
}
# The windows start every 5 values: 1570 lies on that grid, the rest off it.
OFFSETS = [150, 493, 861, 1207, 1570, 1932, 2301, 2654]
# The settings of motifs_of() as options: the rest follow from the window.
OPTIONS = ["--window", str(LENGTH)]


def planted_series(shape: list[float], seed: int, length: int = 3000) -> list[float]:
    rng = random.Random(seed)
    series = [rng.gauss(0.0, 0.5) for _ in range(length)]
    for offset in OFFSETS:
        for index, value in enumerate(shape):
            series[offset + index] += value
    return series


def motifs_of(series: list[float], k: int = 10) -> list[Motif]:
    return find_motifs(series, window=LENGTH, k=k, threads=1)


def planted(place: SeriesRange) -> bool:
    return any(place.start < offset + LENGTH and offset < place.end for offset in OFFSETS)


@pytest.fixture(scope="module")
def series() -> list[float]:
    return planted_series(SHAPES["bump"], seed=1)


@pytest.fixture
def series_file(tmp_path: Path, series: list[float]) -> Path:
    path = tmp_path / "series.txt"
    path.write_text("".join(f"{value!r}\n" for value in series))
    return path


def white_noise(seed: int, length: int = 3000) -> list[float]:
    rng = random.Random(seed)
    return [rng.gauss(0.0, 1.0) for _ in range(length)]


def random_walk(seed: int, length: int = 6000) -> list[float]:
    rng = random.Random(seed)
    walk = [0.0]
    for _ in range(length - 1):
        walk.append(walk[-1] + rng.gauss(0.0, 1.0))
    return walk


def walk_and_sine(seed: int) -> list[float]:
    # A slow sine that bends each window about as much as the walk does.
    return [
        value + 20 * math.sin(2 * math.pi * index / 2000)
        for index, value in enumerate(random_walk(seed))
    ]


def drifting(shape: list[float], seed: int) -> list[float]:
    # A level that climbs and swings by 10 over the series, far more than
    # the shape's height within a window.
    return [
        value + 0.004 * index + 5 * math.sin(2 * math.pi * index / 2000)
        for index, value in enumerate(planted_series(shape, seed))
    ]


SPIKE = [3 * bump(i, width=6) for i in range(LENGTH)]
# Series, the window and whether to take out a trend; a shape planted at
# OFFSETS where it has one.
SERIES = {
    **{
        f"{shape} {seed}": (planted_series(SHAPES[shape], seed), LENGTH, False, True)
        for shape in SHAPES
        for seed in (1, 2)
    },
    **{f"drifting spike {seed}": (drifting(SPIKE, seed), LENGTH, True, True) for seed in (1, 2)},
    # A random walk's windows are mostly ramps and arcs: a shape at a few
    # hundred places, but one that chance gives as often.
    **{
        f"{kind} {seed}, window {window}": (noise(seed), window, False, False)
        for kind, noise, windows in [
            ("noise", white_noise, [(1, 40), (2, 60), (3, 80), (4, 120), (5, 200)]),
            ("random walk", random_walk, [(1, 40), (2, 80), (3, 120), (4, 200)]),
            ("random walk and sine", walk_and_sine, [(1, 40), (2, 80), (3, 120), (4, 200)]),
        ]
        for seed, window in windows
    },
}


@pytest.mark.parametrize("name", SERIES)
def test_a_planted_shape_is_the_top_motif_and_noise_has_none(name: str) -> None:
    series, window, detrend, has_shape = SERIES[name]
    found = find_motifs(series, window=window, detrend=detrend, k=5, threads=1)
    if not has_shape:
        assert found == []
        return
    top, *others = found
    # At nearly every planted place, and mostly there.
    covered = [o for o in OFFSETS if any(p.start < o + LENGTH and o < p.end for p in top.ranges)]
    assert len(covered) >= len(OFFSETS) - 1, top
    assert sum(planted(place) for place in top.ranges) >= 0.8 * top.places, top
    assert len(top.distances) == top.places
    # One motif per shape: no other is mostly at the planted places.
    assert all(2 * sum(planted(p) for p in motif.ranges) <= motif.places for motif in others)


@pytest.mark.parametrize(
    ("spans", "places"),
    [
        # Words 0 to 2 and 8 to 10 see a rise at their letters 0 and 1 of
        # 2, windows of 4 a value apart: spans 0-4, 1-5 and 2-6 overlap, one
        # place; so do 8-12, 9-13 and 10-14.
        (dict.fromkeys((0, 1, 2, 8, 9, 10), (0, 2)), [0, 0, 0, 1, 1, 1]),
        # The same rise back to back, windows 4 apart: spans 0-4 and 4-8
        # meet but share no value, so they are two places.
        ({0: (0, 2), 1: (0, 2)}, [0, 1]),
        # Segments of 4/3 values: word 2's letter 2 and word 3's letter 1
        # both cover 4 to 6, a value on a boundary counting in both parts:
        # one place; word 6's letter 0 covers 6 to 8, meeting it: another.
        ({2: (2, 3), 3: (1, 2), 6: (0, 1)}, [0, 0, 1]),
    ],
)
def test_occurrences_that_share_a_value_propose_one_place(
    spans: dict[int, tuple[int, int]], places: list[int]
) -> None:
    step = 4 if len(spans) == 2 else 1
    segments = 3 if 6 in spans else 2
    _, place_of_word = _proposed(spans, SaxShape(window=4, step=step, segments=segments, letters=3))
    assert place_of_word.tolist() == places


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_noise_lists_flat_motifs_only_when_asked_to(seed: int) -> None:
    # Windows of 100 in segments of about 17 values: their averages of
    # noise stay near the middle letter; no two windows of noise lie within
    # the radius, but any two within twice the median distance.
    assert find_motifs(white_noise(seed), window=100) == []
    assert find_motifs(white_noise(seed), window=100, keep_flat=True) == []
    kept = find_motifs(white_noise(seed), window=100, keep_flat=True, keep_chance=True, radius=2)
    assert kept
    assert all(set(motif.pattern) <= set("bcd") for motif in kept)


@pytest.mark.parametrize(
    ("limit", "listed"),
    [(2.0, [("bump", ("tilted bump",))]), (1.0, [("bump", ()), ("tilted bump", ())])],
)
def test_motifs_whose_centres_lie_within_the_radius_are_one_shape(
    limit: float, listed: list[tuple[str, tuple[str, ...]]]
) -> None:
    # One bump, tilted at two places: two patterns, no place in common,
    # centres 1.5 apart.
    bump = numpy.exp(-(((numpy.arange(LENGTH) - 30) / 8) ** 2))
    tilt = numpy.linspace(-1, 1, LENGTH)
    centres = [bump, bump + 1.5 * tilt / numpy.linalg.norm(tilt)]
    places = [(0, 100, 200), (300, 400)]
    found = [
        (
            Motif(name, 5, tuple(SeriesRange(start, start + LENGTH) for start in starts)),
            centre,
        )
        for name, starts, centre in zip(["bump", "tilted bump"], places, centres, strict=True)
    ]
    assert [(motif.pattern, motif.variants) for motif in _merged(found, limit)] == listed


def test_the_settings_left_out_follow_from_the_window() -> None:
    # Segments of about 10 values, 3 to 8 of them; windows half a segment
    # apart.
    assert sax_shape(60) == SaxShape(window=60, step=5, segments=6, letters=5)
    assert sax_shape(32) == SaxShape(window=32, step=5, segments=3, letters=5)
    assert sax_shape(200) == SaxShape(window=200, step=12, segments=8, letters=5)
    assert sax_shape(2) == SaxShape(window=2, step=1, segments=2, letters=5)
    assert sax_shape(60, step=10, segments=4, letters=7) == SaxShape(60, 10, 4, 7)


@pytest.mark.parametrize(
    ("keywords", "error", "message"),
    [
        ({"keep_flat": "no"}, TypeError, "keep_flat must be True or False, not str"),
        ({"min_spread": -1.0}, ValueError, "min_spread must be a finite number of at least 0"),
        ({"candidates": 0}, ValueError, "candidates must be at least 1, not 0"),
        ({"window": 0}, ValueError, "window must be at least 1, not 0"),
        ({"segments": 0}, ValueError, "segments must be from 1 to the window of 60, not 0"),
        ({"segments": 2.5}, TypeError, "segments must be a whole number, not float"),
    ],
)
def test_bad_motif_settings_are_refused(
    series: list[float], keywords: dict[str, object], error: type[Exception], message: str
) -> None:
    arguments: dict[str, Any] = {"window": LENGTH, **keywords}
    with pytest.raises(error, match=message):
        find_motifs(series, **arguments)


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
    figure = plot_motifs(series, motifs, tmp_path / "motifs.png")
    assert tuple(figure.get_size_inches()) == PLOT_INCHES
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
        (
            [Motif("ab", 2, (SeriesRange(0, 1),))] * 11,
            "motifs.png",
            "a plot holds at most 10 motifs, not 11",
        ),
    ],
)
def test_a_plot_that_cannot_be_made_is_refused(
    tmp_path: Path, motifs: list[Motif], path: str, message: str
) -> None:
    with pytest.raises(ValueError, match=message):
        plot_motifs([1.0, 2.0], motifs, tmp_path / path)
    assert not (tmp_path / path).exists()


def test_the_plot_names_each_motif_with_the_count_of_the_table(
    tmp_path: Path, series: list[float]
) -> None:
    pytest.importorskip("matplotlib")
    motifs = motifs_of(series, k=10)
    table = io.StringIO()
    write_motifs(motifs, table, "csv")
    rows = list(csv.DictReader(io.StringIO(table.getvalue())))
    figure = plot_motifs(series, motifs, tmp_path / "motifs.png")
    whole, lanes, *panels = figure.axes
    legend = whole.get_legend()
    assert legend is not None
    assert legend.get_title().get_text() == "pattern (places)"
    assert [text.get_text() for text in legend.get_texts()] == [
        f"{row['pattern']} ({row['places']})" for row in rows
    ]
    assert [panel.get_title() for panel in panels] == [
        f"{row['pattern']}: {row['places']} places, median distance {row['distance']}"
        for row in rows
    ]
    assert [label.get_text() for label in lanes.get_yticklabels()] == [
        row["pattern"] for row in rows
    ]
    for axes in figure.axes:
        assert axes.get_xlabel().startswith("index"), axes.get_title()
        assert axes.get_ylabel() in ("value", "pattern", "z-normalised value"), axes.get_title()
    # Each lane holds one bar a place.
    assert [len(bars.get_paths()) for bars in lanes.collections] == [
        len(row["ranges"].split()) for row in rows
    ]


def test_places_of_motifs_that_overlap_stay_visible_over_the_series(tmp_path: Path) -> None:
    pytest.importorskip("matplotlib")
    series = [math.sin(index / 5) for index in range(400)]
    motifs = [
        Motif("abc", 3, (SeriesRange(0, 60), SeriesRange(200, 260)), (0.5, 0.75)),
        Motif("cba", 2, (SeriesRange(30, 90), SeriesRange(300, 360)), (0.25, 0.5)),
    ]
    figure = plot_motifs(series, motifs, tmp_path / "motifs.png")
    whole = figure.axes[0]
    # A band a place, each motif in a hatching of its own, none opaque:
    # where 0-60 and 30-90 overlap, both show.
    bands = [collection for collection in whole.collections if collection.get_hatch() is not None]
    assert len({band.get_hatch() for band in bands}) == len(motifs)
    starts = [
        sorted(float(numpy.asarray(path.vertices)[:, 0].min()) for path in band.get_paths())
        for band in bands
    ]
    assert sorted(starts) == [[0, 200], [30, 300]]
    assert all(numpy.all(numpy.asarray(band.get_facecolor())[:, 3] < 0.5) for band in bands)
    assert [panel.get_title() for panel in figure.axes[2:]] == [
        "abc: 2 places, median distance 0.62",
        "cba: 2 places, median distance 0.38",
    ]


def test_a_plot_of_no_motif_says_so(tmp_path: Path) -> None:
    pytest.importorskip("matplotlib")
    noise = white_noise(1)
    figure = plot_motifs(noise, find_motifs(noise, window=100), tmp_path / "noise.png")
    assert figure.axes[0].get_title() == "no motif stands out"
    assert (tmp_path / "noise.png").exists()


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
    expected = io.StringIO()
    write_motifs(motifs_of(series, k=3), expected, "json")
    assert json.loads(stdout) == json.loads(expected.getvalue())
    top = json.loads(stdout)[0]
    assert [place["distance"] for place in top["ranges"]] == list(motifs_of(series)[0].distances)
    # Told to three decimals, not as the float32 nearest them.
    assert all(round(place["distance"], 3) == place["distance"] for place in top["ranges"])
    assert png_size(plot) == (PLOT_INCHES[0] * PLOT_DPI, PLOT_INCHES[1] * PLOT_DPI)


def test_the_command_writes_a_table_best_first(series_file: Path, series: list[float]) -> None:
    status, stdout, _ = run(["motifs", str(series_file), *OPTIONS, "-k", "3", "-q"])
    assert status == 0
    header, *lines = stdout.splitlines()
    assert header.split() == [
        "pattern",
        "length",
        "places",
        "support",
        "distance",
        "ranges",
        "variants",
    ]
    expected = motifs_of(series, k=3)
    assert [line.split() for line in lines] == [
        [
            motif.pattern,
            str(len(motif.pattern)),
            str(motif.places),
            str(motif.support),
            f"{motif.median_distance:.2f}",
            *(f"{place.start}-{place.end}" for place in motif.ranges),
            *(
                [",".join([*motif.variants[:4], f"+{len(motif.variants) - 4}"])]
                if len(motif.variants) > 4
                else [",".join(motif.variants)]
                if motif.variants
                else []
            ),
        ]
        for motif in expected
    ]
    places = [motif.places for motif in expected]
    assert places == sorted(places, reverse=True)


def test_the_command_says_when_no_shape_stands_out(tmp_path: Path) -> None:
    noise = tmp_path / "noise.txt"
    noise.write_text("".join(f"{value!r}\n" for value in white_noise(1)))
    status, stdout, stderr = run(["motifs", str(noise), "--window", "100"])
    assert (status, stdout) == (
        0,
        "pattern  length  places  support  distance  ranges  variants\n",
    )
    # Among the timings of a slow run, if it is one.
    assert (
        f"quarn-miner motifs: no shape stands out in {noise}: no pattern of 3 to 5 letters "
        "has two places or more within the radius, and more than chance gives (--keep-chance) "
        "without being flat (--keep-flat)"
    ) in stderr.splitlines()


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
        pytest.param(
            ["{series}", "--plot", "{dir}/missing/motifs.png"],
            "quarn-miner motifs: error: {dir}/missing/motifs.png: No such file or directory",
            marks=pytest.mark.skipif(
                importlib.util.find_spec("matplotlib") is None,
                reason="needs matplotlib (Debian's python3-matplotlib)",
            ),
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
