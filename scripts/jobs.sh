#!/usr/bin/env bash
# The project's jobs. `./dev JOB` runs them with the right toolchain.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

python=python3.14
jobs=$(nproc)

# Runs a command with its output in a log, shown only when it fails.
quietly() {  # LOG COMMAND...
  local log=$1
  shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "failed: $* (log: $log)" >&2
    return 1
  fi
}

configure_and_build() {  # DIR BUILD_TYPE [CMAKE ARGS...]
  local dir=$1 type=$2
  shift 2
  echo "building $dir ($type)" >&2
  quietly "$dir.log" cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DPython_EXECUTABLE="$(command -v $python)" "$@"
  quietly "$dir.log" cmake --build "$dir" -j "$jobs"
}

cpp_tests() {
  configure_and_build build/test Debug -DQUARN_TESTS=ON -DQUARN_WERROR=ON
  ctest --test-dir build/test --output-on-failure -j "$jobs"
}

# Builds the wheel as `pip install .` would and runs the Python suite against
# it, installed in a fresh virtual environment.
python_tests() {
  rm -rf build/dist build/venv
  echo "building the wheel and installing it in build/venv" >&2
  quietly build/dist.log $python -m pip wheel --no-build-isolation --no-deps -w build/dist .
  $python -m venv --system-site-packages build/venv
  quietly build/venv.log build/venv/bin/python -m pip install --no-index --no-deps build/dist/*.whl
  (venv_python=$PWD/build/venv/bin/python && cd tests/python && "$venv_python" -m pytest -q -p no:cacheprovider "$@")
}

case "${1:-}" in
  demo)
    configure_and_build build/release Release
    PYTHONPATH=build/release $python examples/demo.py
    ;;
  test)
    cpp_tests
    python_tests
    ;;
  test-cpp) cpp_tests ;;
  test-python) shift; python_tests "$@" ;;
  shell) exec bash ;;
  *)
    echo "usage: ./dev demo|test|test-cpp|test-python [PYTEST ARGS]|shell" >&2
    exit 2
    ;;
esac
