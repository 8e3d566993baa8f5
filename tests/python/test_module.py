import subprocess
import sys
import textwrap

import pytest

import _quarn_miner


def run_python(code):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, check=False
    )


@pytest.mark.parametrize("version", ["3.13.2 (main) [GCC]", "3.140.1 (main) [GCC]"])
def test_import_refuses_another_interpreter_version(version):
    # Overwrites the interpreter's version buffer, as another build would report it.
    result = run_python(
        f"""
        import ctypes
        get_version = ctypes.pythonapi.Py_GetVersion
        get_version.restype = ctypes.c_void_p
        fake = {version.encode() + b"\0"!r}
        ctypes.memmove(get_version(), fake, len(fake))
        try:
            import _quarn_miner
        except ImportError as error:
            print(error)
        """
    )
    assert result.stdout.strip() == (
        "Python version mismatch: module was compiled for Python 3.14, "
        f"but the interpreter version is incompatible: {version}."
    )


def test_import_refused_in_a_subinterpreter():
    result = run_python(
        """
        from concurrent import interpreters
        interpreter = interpreters.create()
        try:
            interpreter.exec("import _quarn_miner")
        except interpreters.ExecutionFailed as failure:
            print(failure.excinfo.type.__name__, failure.excinfo.msg)
        """
    )
    assert result.stdout.strip() == (
        "ImportError module _quarn_miner does not support loading in subinterpreters"
    )


def test_reimport_returns_the_cached_module():
    result = run_python(
        """
        import sys
        import _quarn_miner as first
        del sys.modules["_quarn_miner"]
        import _quarn_miner as second
        print(first is second, first.Pattern is second.Pattern)
        """
    )
    assert result.stdout.strip() == "True True"


def test_module_namespace():
    public = {name for name in vars(_quarn_miner) if not name.startswith("_")}
    assert public == {"Pattern", "PatternMiner"}
    assert list(public) and _quarn_miner.__name__ == "_quarn_miner"
    assert _quarn_miner.__doc__ is None
