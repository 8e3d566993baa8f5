"""What every result of the module satisfies, whatever its input, and what a
failed call must leave as it was."""

import reference
from _quarn_miner import Pattern
from helpers import fields, make_pattern


def check_symbol(s):
    assert type(s) is str
    assert len(s) == 1
    assert ord(s) < 256


def in_int32(value):
    return type(value) is int and reference.INT32_MIN <= value <= reference.INT32_MAX


def check_projection_shape(projection):
    assert type(projection) is dict
    for key, value in projection.items():
        assert in_int32(key)
        assert type(value) is tuple
        assert len(value) == 2
        assert all(in_int32(v) for v in value)


def check_pattern_shape(p):
    assert type(p.pattern) is list
    for s in p.pattern:
        check_symbol(s)
    check_projection_shape(p.projection)
    assert type(p.candidates) is set
    for s in p.candidates:
        check_symbol(s)
    assert in_int32(p.support)
    assert type(p.coef) is float
    try:
        text = repr(p)
    except UnicodeDecodeError:
        # Only bytes of 0x80 and above can fail to decode.
        assert any(ord(s) >= 0x80 for s in p.pattern)
    else:
        assert text.startswith("Pattern('")
        assert text.endswith("')")


def is_subsequence(needle, haystack):
    rest = iter(haystack)
    return all(symbol in rest for symbol in needle)


def check_occurrences(database, symbols, projection, contiguous=False):
    """Every entry is an occurrence of `symbols` inside its own sequence."""
    check_projection_shape(projection)
    for index, (start, end) in projection.items():
        assert 0 <= index < len(database)
        sequence = list(database[index])
        assert 0 <= start < end <= len(sequence)
        if contiguous:
            assert end - start == len(symbols)
        else:
            assert sequence[start] == symbols[0]
            assert sequence[end - 1] == symbols[-1]
            assert is_subsequence(symbols, sequence[start:end])


def check_mined(database, found, k, min_size=1, alpha=31):
    """What every mining result satisfies, whatever the settings."""
    assert type(found) is list
    assert len(found) <= max(k, 0)
    present = {s for sequence in database for s in sequence}
    alphabet = reference.alphabet(alpha)
    assert len({tuple(p.pattern) for p in found}) == len(found)
    for p in found:
        assert type(p) is Pattern
        check_pattern_shape(p)
        assert p.pattern
        assert p.pattern[0] in alphabet
        assert len(p.pattern) >= min_size
        assert p.coef == 0.0
        assert 0 <= p.support <= len(database)
        assert p.candidates <= present
        check_occurrences(database, p.pattern, p.projection)


# A failed call must leave the pattern and the miner it was given as they were.


def sample_pattern():
    return make_pattern("ab", {0: (0, 2), 7: (-3, 9)}, {"c", "é"}, -4)


SAMPLE_FIELDS = (["a", "b"], {0: (0, 2), 7: (-3, 9)}, {"c", "é"}, -4, 0.0)


def snapshot(p):
    return (p.pattern, p.projection, p.candidates, p.support, p.coef)


# A database on which each operation finds something, with symbols outside
# the alphabet and high bytes among them.
FIXED_DB = [list("abcab"), list("bca"), list("cab{"), list("a\x7fé"), []]
PROBE = make_pattern("ab")


def behaviour(miner):
    """What a miner does on fixed inputs: equal before and after any failed call."""
    return (
        [fields(p) for p in miner.mine(FIXED_DB)],
        miner.project(FIXED_DB, PROBE),
        miner.project_soft(FIXED_DB, PROBE, 1.0),
    )
