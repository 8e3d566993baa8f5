"""The hand-written stubs of both extensions, _quarn_miner and the package's
_engine, against their own signatures, as pybind11 writes them into each
function's __doc__, and against the docstrings that _engine carries."""

import ast
import inspect
from pathlib import Path
from types import ModuleType

import pytest

import _quarn_miner
from quarn_miner import _engine

EXTENSIONS = [_quarn_miner, _engine]
# The extension whose own docstrings its stub repeats; the module carries
# none of its own, so its stub alone documents it.
DOCUMENTED = _engine
# What pybind11 adds to every class it registers.
BINDING_EXTRAS = {"__doc__", "__module__", "_pybind11_conduit_v1_"}


def stub_path(module: ModuleType) -> Path:
    assert module.__file__ is not None
    return Path(module.__file__).with_name(module.__name__.rpartition(".")[2] + ".pyi")


def stub_nodes(module: ModuleType) -> list[ast.stmt]:
    return ast.parse(stub_path(module).read_text()).body


def stub_classes(module: ModuleType) -> dict[str, ast.ClassDef]:
    return {node.name: node for node in stub_nodes(module) if isinstance(node, ast.ClassDef)}


def stub_module_functions(module: ModuleType) -> dict[str, ast.FunctionDef]:
    return {node.name: node for node in stub_nodes(module) if isinstance(node, ast.FunctionDef)}


def parameter(argument: ast.arg, default: ast.expr | None) -> str:
    """A parameter as pybind11 writes it: a pointer argument takes None
    without None in its type."""
    assert argument.annotation is not None
    annotation = ast.unparse(argument.annotation)
    if default is None:
        return f"{argument.arg}: {annotation}"
    value = ast.unparse(default)
    if value == "None":
        annotation = annotation.removesuffix(" | None")
    return f"{argument.arg}: {annotation} = {value}"


def stub_signature(class_name: str | None, function: ast.FunctionDef) -> str:
    """The function's signature as pybind11 writes it, less the module names
    before the classes: self annotated with its class, no marker for
    positional-only parameters."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    defaults: list[ast.expr | None] = [None] * (len(positional) - len(arguments.defaults))
    defaults += arguments.defaults
    parameters = [f"self: {class_name}"] if class_name is not None else []
    first = len(parameters)
    parameters += [
        parameter(p, d) for p, d in zip(positional[first:], defaults[first:], strict=True)
    ]
    if arguments.kwonlyargs:
        parameters.append("*")
        parameters += [
            parameter(p, d)
            for p, d in zip(arguments.kwonlyargs, arguments.kw_defaults, strict=True)
        ]
    assert function.returns is not None
    return f"({', '.join(parameters)}) -> {ast.unparse(function.returns)}"


def stub_functions(module: ModuleType) -> list[tuple[str | None, str, ast.FunctionDef]]:
    """(class, member, function) for each function of the stub, class None
    for the module's own; a property's getter and setter are members
    "name.fget" and "name.fset"."""
    found: list[tuple[str | None, str, ast.FunctionDef]] = [
        (None, name, function) for name, function in stub_module_functions(module).items()
    ]
    for class_name, node in stub_classes(module).items():
        for function in node.body:
            if isinstance(function, ast.Expr) and function is node.body[0]:
                continue  # the class's docstring
            assert isinstance(function, ast.FunctionDef)
            decorators = [ast.unparse(d) for d in function.decorator_list]
            if decorators == ["classmethod"]:
                # Its signature names cls, as a module function's names its parameters.
                found.append((None, f"{class_name}.{function.name}", function))
            elif decorators == ["property"]:
                found.append((class_name, f"{function.name}.fget", function))
            elif decorators == [f"{function.name}.setter"]:
                found.append((class_name, f"{function.name}.fset", function))
            else:
                assert decorators == []
                found.append((class_name, function.name, function))
    return found


STUB_FUNCTIONS = [
    pytest.param(module, *entry, id=f"{module.__name__}.{'.'.join(filter(None, entry[:2]))}")
    for module in EXTENSIONS
    for entry in stub_functions(module)
]


@pytest.mark.parametrize("module", EXTENSIONS, ids=lambda module: module.__name__)
def test_stub_is_installed_next_to_the_extension(module: ModuleType) -> None:
    assert stub_path(module).is_file()


@pytest.mark.parametrize("module", EXTENSIONS, ids=lambda module: module.__name__)
def test_stub_declares_exactly_what_the_extension_registers(module: ModuleType) -> None:
    public = {name for name in vars(module) if not name.startswith("__")}
    classes = stub_classes(module)
    assert set(classes) | set(stub_module_functions(module)) == public
    for name, node in classes.items():
        members = {f.name for f in node.body if isinstance(f, ast.FunctionDef)}
        # An unhashable class's __hash__ is None, no function to declare.
        registered = {n for n, value in vars(getattr(module, name)).items() if value is not None}
        assert members == registered - BINDING_EXTRAS


@pytest.mark.parametrize(("module", "class_name", "member", "function"), STUB_FUNCTIONS)
def test_stub_signature_matches_the_extension(
    module: ModuleType, class_name: str | None, member: str, function: ast.FunctionDef
) -> None:
    target: object = module if class_name is None else getattr(module, class_name)
    for part in member.split("."):
        target = getattr(target, part)
    doc = inspect.getdoc(target)
    assert doc is not None
    # A property's functions carry no name in their signature.
    name = "" if member.endswith((".fget", ".fset")) else member.rpartition(".")[2]
    for prefix in (f"{module.__name__}.", f"{_quarn_miner.__name__}."):
        doc = doc.replace(prefix, "")
    signature, _, text = doc.partition("\n\n")
    assert signature == name + stub_signature(class_name, function)
    # A property tells its docstring as its own, not its getter's.
    expected = ast.get_docstring(function) if module is DOCUMENTED and "." not in member else None
    assert (text or None) == expected


def stub_documented(module: ModuleType) -> list[tuple[str, object, ast.ClassDef | ast.FunctionDef]]:
    """(name, object, stub node) for each class and property of the stub,
    whose docstrings stand on their own."""
    found: list[tuple[str, object, ast.ClassDef | ast.FunctionDef]] = []
    for class_name, node in stub_classes(module).items():
        bound = getattr(module, class_name)
        found.append((class_name, bound, node))
        for function in node.body:
            if isinstance(function, ast.FunctionDef) and function.decorator_list:
                found.append(
                    (f"{class_name}.{function.name}", vars(bound)[function.name], function)
                )
    return found


@pytest.mark.parametrize(
    ("module", "name", "bound", "node"),
    [
        pytest.param(module, *entry, id=f"{module.__name__}.{entry[0]}")
        for module in EXTENSIONS
        for entry in stub_documented(module)
    ],
)
def test_stub_docstrings_of_classes_and_properties_match_the_extension(
    module: ModuleType, name: str, bound: object, node: ast.ClassDef | ast.FunctionDef
) -> None:
    expected = ast.get_docstring(node) if module is DOCUMENTED else None
    assert (inspect.getdoc(bound) or None) == expected


@pytest.mark.parametrize(("module", "class_name", "member", "function"), STUB_FUNCTIONS)
def test_unnamed_parameters_are_positional_only(
    module: ModuleType, class_name: str | None, member: str, function: ast.FunctionDef
) -> None:
    # pybind11 names a parameter argN when the binding gives it no name, and
    # such a parameter takes no keyword.
    arguments = function.args
    first = 0 if class_name is None else 1
    assert all(p.arg.startswith("arg") for p in arguments.posonlyargs[first:])
    assert not any(p.arg.startswith("arg") for p in arguments.args[first:])


def stub_public(module: ModuleType) -> list[tuple[str, ast.ClassDef | ast.FunctionDef]]:
    """Each class and function of the stub that a user calls or reads by
    name: the module's own, and each class's public methods and property
    getters."""
    found: list[tuple[str, ast.ClassDef | ast.FunctionDef]] = list(
        stub_module_functions(module).items()
    )
    for class_name, node in stub_classes(module).items():
        found.append((class_name, node))
        found += [
            (f"{class_name}.{function.name}", function)
            for function in node.body
            if isinstance(function, ast.FunctionDef)
            and not function.name.startswith("_")
            and not any(ast.unparse(d).endswith(".setter") for d in function.decorator_list)
        ]
    return found


@pytest.mark.parametrize(
    ("name", "node"),
    [
        pytest.param(*entry, id=f"{module.__name__}.{entry[0]}")
        for module in EXTENSIONS
        for entry in stub_public(module)
    ],
)
def test_stub_documents_every_public_name(name: str, node: ast.ClassDef | ast.FunctionDef) -> None:
    assert ast.get_docstring(node)
