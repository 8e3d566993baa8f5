"""A caller's objects whose hooks raise, lie about their length, or return
what the interpreter refuses; and the wrong selves a method may be handed
when it is called through its class.

Run as `python -m hostile_objects CLASS [FIRST]`, it makes each call of
`wrong_self_calls(CLASS)` from the FIRST on and prints, one JSON line each,
the call before it runs and the exception it raised after ("" when it
returned), so that the last call named is the one a crash happened in.
"""

import collections.abc
import functools
import json
import sys
from collections.abc import Callable, Iterable
from typing import Any

import _quarn_miner
from quarn_miner import Database, _engine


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


def bound_classes() -> dict[str, type]:
    """Every class of both extensions, the package's Database, and the class
    of the iterators the engine's Database returns, by name."""
    found = [
        value
        for module in (_quarn_miner, _engine)
        for value in vars(module).values()
        if isinstance(value, type) and value.__module__ == module.__name__
    ]
    found += [Database, type(iter(_engine.Database(["a"])))]
    return {f"{cls.__module__}.{cls.__qualname__}": cls for cls in found}


def wrong_selves() -> dict[str, object]:
    """What may reach a method as self: None, an int, a str, and an instance
    of each bound class that never ran __init__."""
    selves: dict[str, object] = {"None": None, "5": 5, "'abc'": "abc"}
    for name, cls in bound_classes().items():
        selves[f"bare {name}"] = bare(cls)
    return selves


def bare(cls: Any) -> object:
    """An instance of the class whose __init__ never ran."""
    return cls.__new__(cls)


# Arguments after self: every count up to the longest method's, so that
# some overload takes them and self is what gets converted. None is refused
# before self is, so the filler is not None.
FILLER = ()
ARGUMENT_COUNTS = range(4)


def entry_points(cls: type, name: str, attribute: Any) -> list[tuple[str, Any, Iterable[int]]]:
    """What a call of the attribute through its class runs, each with the
    counts of arguments after self to give it: a property's getter and
    setter (through them: a property read off None is the property), the
    function of a class or static method, a method."""
    if isinstance(attribute, property):
        accessors = [(f"{name}.fget", attribute.fget, [0]), (f"{name}.fset", attribute.fset, [1])]
        return [entry for entry in accessors if entry[1] is not None]
    if isinstance(attribute, classmethod | staticmethod):
        return [(name, attribute.__func__, ARGUMENT_COUNTS)]
    if callable(attribute):
        return [(name, getattr(cls, name), ARGUMENT_COUNTS)]
    return [(f"{name}.__get__", attribute.__get__, [0])]


def wrong_self_calls(class_name: str) -> list[tuple[str, Callable[[], object]]]:
    """Each method, class and static method, property and special method of
    the class, called with each wrong self: as self, as the class of a class
    method and as the first argument of a static method."""
    cls = bound_classes()[class_name]
    calls: list[tuple[str, Callable[[], object]]] = []
    for name, attribute in vars(cls).items():
        if not hasattr(type(attribute), "__get__"):
            continue
        for label, self in wrong_selves().items():
            if name == "__init__" and isinstance(self, cls):
                continue  # that is how an instance is made
            for entry, function, counts in entry_points(cls, name, attribute):
                for count in counts:
                    arguments = (FILLER,) * count
                    shown = ", ".join([label, *map(repr, arguments)])
                    call = functools.partial(function, self, *arguments)
                    calls.append((f"{class_name}.{entry}({shown})", call))
    return calls


def main(class_name: str, first: int) -> None:
    for description, call in wrong_self_calls(class_name)[first:]:
        print(json.dumps({"call": description}), flush=True)
        try:
            call()
            raised = ""
        except Exception as error:
            raised = type(error).__name__
        print(json.dumps({"raised": raised}), flush=True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
