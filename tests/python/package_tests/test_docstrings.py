"""Every public name of the package says what it is for: each name of each
module's __all__, and the public methods and properties of each class among
them. The names that come from the module _quarn_miner carry no docstrings
of their own (its interface fixes them): their stub documents them."""

import doctest
import importlib
import inspect
import pkgutil
from types import ModuleType

import pytest

import quarn_miner


def package_modules() -> list[ModuleType]:
    # __main__ runs the command line when imported.
    names = [
        found.name
        for found in pkgutil.walk_packages(quarn_miner.__path__, "quarn_miner.")
        if not found.name.endswith(".__main__")
    ]
    return [quarn_miner, *map(importlib.import_module, names)]


def public_names() -> dict[str, object]:
    """Each public name of the package by where it is defined, once."""
    found: dict[str, object] = {}
    for module in package_modules():
        for name in getattr(module, "__all__", []):
            value = getattr(module, name)
            if getattr(value, "__module__", None) == "_quarn_miner":
                continue
            if inspect.isclass(value):
                found.setdefault(f"{value.__module__}.{value.__qualname__}", value)
                for member, attribute in vars(value).items():
                    if not member.startswith("_") and documentable(attribute):
                        found.setdefault(
                            f"{value.__module__}.{value.__qualname__}.{member}", attribute
                        )
            elif callable(value):
                found.setdefault(f"{value.__module__}.{name}", value)
    return found


def documentable(attribute: object) -> bool:
    """Whether a class member is a method or property, which a docstring
    documents; data fields are told by their class's docstring."""
    return isinstance(attribute, property | classmethod | staticmethod) or callable(attribute)


def own_docstring(value: object) -> str | None:
    """The docstring written for the value, without the signature that
    pybind11 puts first, or that a dataclass or named tuple makes up in place
    of a docstring."""
    if isinstance(value, classmethod | staticmethod):
        value = value.__func__
    doc = inspect.getdoc(value) if not inspect.isclass(value) else vars(value).get("__doc__")
    if not doc:
        return None
    name = getattr(value, "__name__", "")
    if doc.startswith(f"{name}("):
        _signature, _, doc = doc.partition("\n\n")
    return inspect.cleandoc(doc) or None


PUBLIC = public_names()


def test_the_walk_finds_the_package_names() -> None:
    assert {"quarn_miner.engine.mine", "quarn_miner.results.MineResult"} <= set(PUBLIC)
    assert "quarn_miner._engine.Progress.weakest_kept" in PUBLIC


@pytest.mark.parametrize("name", sorted(PUBLIC))
def test_every_public_name_has_a_docstring(name: str) -> None:
    assert own_docstring(PUBLIC[name]) is not None


@pytest.mark.parametrize("module", package_modules(), ids=lambda module: module.__name__)
def test_docstring_examples_hold(module: ModuleType) -> None:
    # The examples use the package's names as a user imports them.
    failed, _ = doctest.testmod(module, extraglobs=vars(quarn_miner), report=False)
    assert failed == 0
