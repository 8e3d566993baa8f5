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
from collections.abc import Callable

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
    classes = {
        f"{module.__name__}.{value.__name__}": value
        for module in (_quarn_miner, _engine)
        for value in vars(module).values()
        if isinstance(value, type) and value.__module__ == module.__name__
    }
    classes["quarn_miner.Database"] = Database
    classes["row iterator"] = type(iter(_engine.Database(["a"])))
    return classes


def wrong_selves() -> dict[str, object]:
    """What may reach a method as self: None, an int, a str, and an instance
    of each bound class that never ran __init__."""
    selves: dict[str, object] = {"None": None, "5": 5, "'abc'": "abc"}
    for name, cls in bound_classes().items():
        selves[f"bare {name}"] = cls.__new__(cls)
    return selves


# Arguments after self: each count up to the longest method's, so that some
# overload takes them and self is what gets converted. None is refused
# before self is, so the filler is not None.
FILLER = ()
MOST_ARGUMENTS = 3


def wrong_self_calls(class_name: str) -> list[tuple[str, Callable[[], object]]]:
    """Each method, class and static method, property and special method of
    the class, called with each wrong self: as self, as the class of a class
    method and as the first argument of a static method."""
    cls = bound_classes()[class_name]
    calls: list[tuple[str, Callable[[], object]]] = []
    for name, attribute in vars(cls).items():
        if not hasattr(type(attribute), "__get__"):
            continue
        where = f"{class_name}.{name}"
        for label, self in wrong_selves().items():
            if name == "__init__" and isinstance(self, cls):
                continue  # that is how an instance is made
            if isinstance(attribute, classmethod | staticmethod):
                function = attribute.__func__
            elif callable(attribute):
                function = getattr(cls, name)
            elif isinstance(attribute, property):
                # Through the accessors: reading the property off None gives the property.
                calls.append((f"{where}.fget({label})", functools.partial(attribute.fget, self)))
                if attribute.fset is not None:
                    setter = functools.partial(attribute.fset, self, FILLER)
                    calls.append((f"{where}.fset({label}, {FILLER!r})", setter))
                continue
            else:
                calls.append((f"{where}.__get__({label})", functools.partial(attribute.__get__, self)))
                continue
            for count in range(MOST_ARGUMENTS + 1):
                arguments = (FILLER,) * count
                shown = ", ".join([label, *map(repr, arguments)])
                calls.append((f"{where}({shown})", functools.partial(function, self, *arguments)))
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
