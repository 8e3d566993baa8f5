"""The hand-written stub of _quarn_miner against the module's own signatures,
as pybind11 writes them into each function's __doc__."""

import ast
import inspect
from pathlib import Path

import pytest

import _quarn_miner

STUB = Path(_quarn_miner.__file__).with_name("_quarn_miner.pyi")
# What pybind11 adds to every class it registers.
BINDING_EXTRAS = {"__doc__", "__module__", "_pybind11_conduit_v1_"}


def stub_classes() -> dict[str, ast.ClassDef]:
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def stub_signature(class_name: str, function: ast.FunctionDef) -> str:
    """The function's signature as pybind11 writes it, less the module name
    before the classes: self annotated with its class, no marker for
    positional-only parameters."""
    arguments = function.args
    parameters = [f"self: {class_name}"]
    for parameter in (arguments.posonlyargs + arguments.args)[1:]:
        assert parameter.annotation is not None
        parameters.append(f"{parameter.arg}: {ast.unparse(parameter.annotation)}")
    assert function.returns is not None
    return f"({', '.join(parameters)}) -> {ast.unparse(function.returns)}"


def stub_functions() -> list[tuple[str, str, ast.FunctionDef]]:
    """(class, member, function) for each function of the stub; a property's
    getter and setter are members "name.fget" and "name.fset"."""
    found: list[tuple[str, str, ast.FunctionDef]] = []
    for class_name, node in stub_classes().items():
        for function in node.body:
            assert isinstance(function, ast.FunctionDef)
            decorators = [ast.unparse(d) for d in function.decorator_list]
            if decorators == ["property"]:
                found.append((class_name, f"{function.name}.fget", function))
            elif decorators == [f"{function.name}.setter"]:
                found.append((class_name, f"{function.name}.fset", function))
            else:
                assert decorators == []
                found.append((class_name, function.name, function))
    return found


def test_stub_is_installed_next_to_the_module() -> None:
    assert STUB.is_file()


def test_stub_declares_exactly_what_the_module_registers() -> None:
    public = {name for name in vars(_quarn_miner) if not name.startswith("__")}
    classes = stub_classes()
    assert set(classes) == public
    for name, node in classes.items():
        members = {f.name for f in node.body if isinstance(f, ast.FunctionDef)}
        assert members == set(vars(getattr(_quarn_miner, name))) - BINDING_EXTRAS


@pytest.mark.parametrize(
    ("class_name", "member", "function"),
    [pytest.param(*entry, id=f"{entry[0]}.{entry[1]}") for entry in stub_functions()],
)
def test_stub_signature_matches_the_module(
    class_name: str, member: str, function: ast.FunctionDef
) -> None:
    target: object = getattr(_quarn_miner, class_name)
    for part in member.split("."):
        target = getattr(target, part)
    doc = inspect.getdoc(target)
    assert doc is not None
    # A property's functions carry no name in their signature.
    name = "" if "." in member else member
    assert doc.replace("_quarn_miner.", "") == name + stub_signature(class_name, function)


@pytest.mark.parametrize(
    "function", [pytest.param(f, id=f"{c}.{m}") for c, m, f in stub_functions()]
)
def test_unnamed_parameters_are_positional_only(function: ast.FunctionDef) -> None:
    # pybind11 names a parameter argN when the binding gives it no name, and
    # such a parameter takes no keyword.
    arguments = function.args
    assert all(p.arg.startswith("arg") for p in arguments.posonlyargs[1:])
    assert not any(p.arg.startswith("arg") for p in arguments.args[1:])
