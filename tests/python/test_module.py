import pytest

import _quarn_miner
from helpers import run_script


@pytest.mark.parametrize("version", ["3.13.2 (main) [GCC]", "3.140.1 (main) [GCC]"])
def test_import_refuses_another_interpreter_version(version):
    result = run_script("import_other_version.py", version)
    assert result.stdout.strip() == (
        "Python version mismatch: module was compiled for Python 3.14, "
        f"but the interpreter version is incompatible: {version}."
    )


def test_import_refused_in_a_subinterpreter():
    result = run_script("import_in_subinterpreter.py")
    assert result.stdout.strip() == (
        "ImportError module _quarn_miner does not support loading in subinterpreters"
    )


def test_reimport_returns_the_cached_module():
    result = run_script("import_twice.py")
    assert result.stdout.strip() == "True True"


def test_module_namespace():
    public = {name for name in vars(_quarn_miner) if not name.startswith("_")}
    assert public == {"Pattern", "PatternMiner"}
    assert list(public)
    assert _quarn_miner.__name__ == "_quarn_miner"
    assert _quarn_miner.__doc__ is None
