"""A caller's objects whose hooks raise, lie about their length, or return
what the interpreter refuses."""

import collections.abc


class Hostile(Exception):
    """Raised by the hooks below, to tell the caller's errors from the module's."""


class RaisingIndex:
    def __index__(self):
        raise Hostile("__index__")


class RaisingInt:
    def __int__(self):
        raise Hostile("__int__")


class RaisingFloat:
    def __float__(self):
        raise Hostile("__float__")


class RaisingBool:
    def __bool__(self):
        raise Hostile("__bool__")


class RaisingIter:
    def __iter__(self):
        raise Hostile("__iter__")


class Liar(collections.abc.Sequence):
    """Claims `length` items but holds only `items`; reading past them raises."""

    def __init__(self, items, length):
        self.items = list(items)
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if isinstance(index, slice) or not 0 <= index < len(self.items):
            raise Hostile("__getitem__")
        return self.items[index]


class BadLen(collections.abc.Sequence):
    """__len__ either raises or returns what the interpreter refuses."""

    def __init__(self, result):
        self.result = result

    def __len__(self):
        if self.result is None:
            raise Hostile("__len__")
        return self.result

    def __getitem__(self, index):
        return "a"


class RaisingSet(collections.abc.Set):
    def __contains__(self, item):
        return False

    def __len__(self):
        return 1

    def __iter__(self):
        raise Hostile("Set.__iter__")


class RaisingMapping(collections.abc.Mapping):
    def __getitem__(self, key):
        raise Hostile("Mapping.__getitem__")

    def __len__(self):
        return 1

    def __iter__(self):
        return iter([0])

    def items(self):
        raise Hostile("Mapping.items")


def raising_generator(items):
    yield from items
    raise Hostile("generator")
