#!/usr/bin/env bash
# The project's jobs. `./dev JOB` runs them with the right toolchain.
set -euo pipefail
caller=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/.."

python=python3.14
jobs=$(nproc)
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-21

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

# Builds the wheel as `pip install .` would and installs it, with its console
# script, in a fresh virtual environment, build/venv.
install_wheel() {
  rm -rf build/dist build/venv
  echo "building the wheel and installing it in build/venv" >&2
  quietly build/dist.log $python -m pip wheel --no-build-isolation --no-deps -w build/dist .
  $python -m venv --system-site-packages build/venv
  quietly build/venv.log build/venv/bin/python -m pip install --no-index --no-deps build/dist/*.whl
}

# Installs the wheel unless build/venv has one built from the sources as
# they are now.
install_wheel_if_stale() {
  local installed=build/venv/bin/quarn-miner
  if [[ ! -x $installed || -n $(find src python CMakeLists.txt pyproject.toml -newer "$installed" -print -quit) ]]; then
    install_wheel
  fi
}

# Runs a command that build/venv has, from the folder ./dev was run in.
run_installed() {  # COMMAND ARGS...
  (($# > 0)) || { echo "usage: ./dev run COMMAND [ARGS...], e.g. ./dev run quarn-miner mine --help" >&2; exit 2; }
  local command=$1
  shift
  install_wheel_if_stale
  if [[ $command == */* || ! -x build/venv/bin/$command ]]; then
    echo "./dev run: build/venv has no command $command; it has: $(find build/venv/bin -mindepth 1 -maxdepth 1 -executable -printf '%f ')" >&2
    exit 2
  fi
  local installed=$PWD/build/venv/bin/$command
  cd "$caller"
  exec "$installed" "$@"
}

# Runs the Python suite under the given interpreter, from the repository root
# with the settings in pyproject.toml.
run_pytest() {  # PYTHON [PYTEST ARGS...]
  local interpreter=$1
  shift
  "$interpreter" -m pytest -q -p no:cacheprovider "$@"
}

# Runs the Python suite against the installed wheel.
python_tests() {
  install_wheel
  run_pytest "$PWD/build/venv/bin/python" "$@"
}

# Type-checks the package, the module's stub and the Python tests, with the
# settings in pyproject.toml.
type_check() {
  if ! $python -c 'import matplotlib' 2>/dev/null; then
    echo "typecheck: skipped: the plots are typed against matplotlib, and python3-matplotlib is not installed" >&2
    return 0
  fi
  echo "type-checking python/quarn_miner, tests/python and tests/dev" >&2
  quietly build/mypy.log $python -m mypy
  tail -1 build/mypy.log
}

# Lints the Python code with ruff, the shell scripts with shellcheck and the
# core and both bindings with clang-tidy, and checks the formatting of the
# Python and C++ code.
lint() {
  echo "linting with ruff, shellcheck and clang-tidy; checking the formatting with ruff and clang-format" >&2
  ruff check --quiet
  ruff format --check --quiet
  shellcheck dev .ci/run scripts/*.sh
  find src tests -name '*.cpp' -print0 -o -name '*.hpp' -print0 |
    xargs -0 clang-format-21 --dry-run --Werror
  clang_tidy
}

# The tests of ./dev's provisioning, with stand-ins for debootstrap and apt.
provisioning_tests() {
  echo "testing the provisioning of ./dev" >&2
  run_pytest $python tests/dev
}

# Runs the checks in .clang-tidy over the sources of the core and both
# bindings, in parallel, with the compile commands of a configure for clang:
# nothing is built.
clang_tidy() {
  if ! command -v run-clang-tidy-21 >/dev/null; then
    echo "lint: clang-tidy skipped: clang-tidy-21 is not installed" >&2
    return 0
  fi
  CC=clang-21 CXX=clang++-21 quietly build/tidy.log cmake -S . -B build/tidy -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DPython_EXECUTABLE="$(command -v $python)"
  quietly build/tidy-check.log run-clang-tidy-21 -p build/tidy -quiet -j "$jobs"
}

asan_runtime() { clang++-21 -print-file-name=libclang_rt.asan-x86_64.so; }

# The C++ and Python suites against a build instrumented with ASan and UBSan.
sanitized_tests() {
  CC=clang-21 CXX=clang++-21 configure_and_build build/sanitize RelWithDebInfo \
    -DQUARN_TESTS=ON -DQUARN_WERROR=ON -DQUARN_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
  # The interpreter is not instrumented: preload the runtime, let every
  # allocation reach it, and leave the interpreter's own exit-time leaks aside.
  (
    LD_PRELOAD=$(asan_runtime)
    export LD_PRELOAD PYTHONMALLOC=malloc \
      ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
      PYTHONPATH="$PWD/build/sanitize"
    run_pytest $python "$@"
  )
}

# Builds every fuzz target (tests/fuzz/CMakeLists.txt lists them), replays the
# inputs each keeps as regressions, and fuzzes each in turn, sharing
# QUARN_FUZZ_SECONDS (60) between them.
fuzz() {
  CC=clang-21 CXX=clang++-21 configure_and_build build/fuzz RelWithDebInfo \
    -DQUARN_FUZZ=ON -DQUARN_MODULE=OFF -DQUARN_WERROR=ON
  local targets name
  mapfile -t targets <build/fuzz/tests/fuzz/targets.txt
  local seconds=$((${QUARN_FUZZ_SECONDS:-60} / ${#targets[@]}))
  for name in "${targets[@]}"; do
    fuzz_target "$name" $((seconds > 0 ? seconds : 1)) || return 1
  done
}

fuzz_target() {  # NAME SECONDS
  local name=$1 seconds=$2
  local fuzzer=build/fuzz/tests/fuzz/${name}_fuzzer kept=tests/fuzz/regressions/$name
  local corpus=build/fuzz-corpus/$name crashes=build/fuzz-crashes/$name/ log=build/fuzz-$name.log
  # New inputs go to the first corpus; the kept ones seed the run.
  local inputs=() corpora=("$corpus")
  mkdir -p "$corpus" "$crashes"
  if [[ -d $kept ]]; then
    mapfile -t inputs < <(find "$kept" -type f | sort)
    corpora+=("$kept")
  fi
  echo "$name: replaying ${#inputs[@]} kept inputs" >&2
  if ((${#inputs[@]} > 0)); then
    quietly "build/fuzz-$name-regressions.log" "$fuzzer" "${inputs[@]}" || return 1
  fi
  echo "$name: fuzzing for $seconds s (log: $log; crash inputs land in $crashes)" >&2
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$crashes" -print_final_stats=1 "${corpora[@]}" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "fuzzing $name found a failure; its input is in $crashes" >&2
    return 1
  fi
  grep -E "^(Done|stat::(number_of_executed_units|peak_rss_mb))" "$log"
}

case "${1:-}" in
  demo)
    install_wheel
    build/venv/bin/quarn-miner mine --example
    ;;
  test)
    lint
    provisioning_tests
    cpp_tests
    python_tests
    type_check
    sanitized_tests
    fuzz
    ;;
  bench)
    shift
    configure_and_build build/release Release
    PYTHONPATH=build/release $python bench/bench.py "$@"
    ;;
  bench-distributed)
    shift
    configure_and_build build/release Release
    PYTHONPATH=build/release $python bench/bench_distributed.py "$@"
    ;;
  sanitize) shift; sanitized_tests "$@" ;;
  fuzz) fuzz ;;
  test-cpp) cpp_tests ;;
  test-provisioning) provisioning_tests ;;
  test-python) shift; python_tests "$@" ;;
  typecheck) type_check ;;
  lint) lint ;;
  run) shift; run_installed "$@" ;;
  shell) exec bash ;;
  *)
    echo "usage: ./dev demo|test|run COMMAND [ARGS]|bench [RUNS]|bench-distributed [RUNS]|sanitize|fuzz|test-cpp|test-provisioning|test-python [PYTEST ARGS]|typecheck|lint|shell" >&2
    exit 2
    ;;
esac
