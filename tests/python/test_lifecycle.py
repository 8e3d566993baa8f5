"""Misusing the objects' lifecycle is refused or ignored, never a crash."""

import copy
import pickle

import pytest

from _quarn_miner import Pattern, PatternMiner
from helpers import run_script
from invariants import SAMPLE_FIELDS, behaviour, sample_pattern, snapshot


def test_misusing_the_object_lifecycle_is_refused_or_ignored():
    p = sample_pattern()
    # A second __init__ is ignored, even one that could not convert.
    p.__init__(["z"], {}, set(), 99)
    p.__init__(["a", "bc"], {}, set(), 0)
    assert snapshot(p) == SAMPLE_FIELDS

    miner = PatternMiner(4, 1, 3, 2.0, 6, True)
    expected = behaviour(miner)
    miner.__init__(1, 1, 1, 1.0, 1, False)
    assert behaviour(miner) == expected

    for value in (p, miner):
        for clone in (copy.copy, copy.deepcopy, lambda v: pickle.loads(pickle.dumps(v))):
            with pytest.raises(TypeError):
                clone(value)

    class SkipsInit(Pattern):
        def __init__(self):
            pass

    class SkipsMinerInit(PatternMiner):
        def __init__(self):
            pass

    with pytest.raises(TypeError):
        SkipsInit()
    with pytest.raises(TypeError):
        SkipsMinerInit()
    with pytest.raises(AttributeError):
        del p.pattern
    # Descriptors and methods refuse an instance of the other class.
    with pytest.raises(TypeError):
        Pattern.support.__set__(miner, 1)
    with pytest.raises(TypeError):
        Pattern.pattern.__get__(miner)
    with pytest.raises(TypeError):
        PatternMiner.mine(p, [])
    with pytest.raises(TypeError):
        Pattern.__repr__(miner)
    assert snapshot(p) == SAMPLE_FIELDS


# `bare` is a Pattern and `bare_miner` a PatternMiner that never ran __init__.
UNINITIALISED_USES = {
    "read pattern": "bare.pattern",
    "read support": "bare.support",
    "repr": "repr(bare)",
    "assign support": "bare.support = 1",
    "assign pattern": "bare.pattern = ['a']",
    "assign projection": "bare.projection = {0: (0, 1)}",
    "project it": "PatternMiner(2, 1, 2, 2.0, 3, True).project([['a', 'b']], bare)",
    "mine with it": "bare_miner.mine([['a', 'b']])",
    "project with it": "bare_miner.project([['a']], Pattern(['a'], {}, set(), 0))",
    "its projection's size": "_engine.projection_size(bare)",
    "a bare Database": "len(_engine.Database.__new__(_engine.Database))",
    "a bare package Database": "Database.__new__(Database).origin(0)",
    "mine a bare Database": (
        "_engine.mine(_engine.Database.__new__(_engine.Database), MineSettings(alpha=2, "
        "min_size=1, max_size=2, duration=2.0, k=2, sort_alpha=False), exact=True, threads=1)"
    ),
    "a bare Progress": "_engine.Progress.__new__(_engine.Progress).patterns_taken",
    "mine with a bare Progress": (
        "_engine.mine(_engine.Database(['ab']), MineSettings(alpha=2, min_size=1, max_size=2, "
        "duration=2.0, k=2, sort_alpha=False), exact=True, threads=1, "
        "progress=_engine.Progress.__new__(_engine.Progress))"
    ),
    "a bare Shard": "_engine.Shard.__new__(_engine.Shard).handle(b'')",
}


@pytest.mark.parametrize("use", sorted(UNINITIALISED_USES))
def test_instances_never_initialised_are_refused(use):
    # In a child, so that a regression crashes the child and not the suite.
    done = run_script("uninitialised_use.py", UNINITIALISED_USES[use])
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-500:]}"
    assert done.stdout.strip() == "refused", done.stdout + done.stderr[-500:]
