import pytest

from _quarn_miner import Pattern, PatternMiner

SETTINGS = {"alpha": 3, "min_size": 1, "max_size": 3, "duration": 2.0, "k": 5, "sort_alpha": False}


def test_constructor_by_position_and_keyword():
    PatternMiner(3, 1, 3, 2.0, 5, False)
    PatternMiner(**SETTINGS)
    PatternMiner(3, 1, max_size=3, duration=2, k=5, sort_alpha=0)


@pytest.mark.parametrize("missing", list(SETTINGS))
def test_every_setting_is_required(missing):
    settings = dict(SETTINGS)
    del settings[missing]
    with pytest.raises(TypeError):
        PatternMiner(**settings)


@pytest.mark.parametrize(
    ("name", "value"),
    [
        ("alpha", 0),
        ("alpha", -1),
        ("alpha", 2**31 - 1),
        ("min_size", -(2**31)),
        ("max_size", 0),
        ("duration", 2),
        ("duration", float("nan")),
        ("duration", float("-inf")),
        ("k", 0),
        ("sort_alpha", None),
        ("sort_alpha", 0),
        ("sort_alpha", 7),
    ],
)
def test_constructor_accepts_any_value_in_range(name, value):
    PatternMiner(**{**SETTINGS, name: value})


@pytest.mark.parametrize(
    ("name", "value"),
    [
        ("alpha", 5.0),
        ("alpha", 2**31),
        ("min_size", "1"),
        ("max_size", None),
        ("duration", "2.0"),
        ("duration", None),
        ("k", -(2**31) - 1),
        ("sort_alpha", "yes"),
        ("sort_alpha", []),
    ],
)
def test_constructor_refuses_values_it_cannot_convert(name, value):
    with pytest.raises(TypeError):
        PatternMiner(**{**SETTINGS, name: value})


def test_no_setting_is_visible_and_no_attribute_can_be_added():
    miner = PatternMiner(**SETTINGS)
    own = {name for name in vars(PatternMiner) if not name.startswith("_")}
    assert own == {"mine", "project", "project_soft"}
    for name in [*SETTINGS, "max_span", "max_gap", "results", "queue", "result_count"]:
        assert not hasattr(miner, name)
    with pytest.raises(AttributeError):
        miner.alpha = 4
    assert PatternMiner.__module__ == "_quarn_miner"


def test_duration_given_as_int_behaves_as_float():
    # duration 2 on a 2-symbol pattern gives room for two gaps.
    pattern = Pattern(["a", "b"], {}, set(), 0)
    database = [["a", "x", "x", "b"], ["a", "x", "x", "x", "b"]]
    assert PatternMiner(1, 1, 2, 2, 1, 0).project(database, pattern) == {0: (0, 4)}
