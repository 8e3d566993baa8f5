"""How ./dev provisions its Debian root, with stand-ins for debootstrap and
apt-get on PATH: what it installs, what it skips, what a failure says, how a
half-made root heals, and that one run provisions at a time."""

import os
import re
import subprocess
import textwrap
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

DEV = Path(__file__).resolve().parents[2] / "dev"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="provisioning needs root")

# The stand-ins record each call in $CALLS. debootstrap fails as $FAIL_BOOTSTRAP
# says; dpkg does nothing; apt-get installs into the root's dpkg status unless a package asked
# for is in $BROKEN, which it then reports as apt does.
DEBOOTSTRAP = r"""#!/bin/bash
echo "debootstrap $*" >>"$CALLS"
if [[ -n ${FAIL_BOOTSTRAP:-} ]]; then
  echo "$FAIL_BOOTSTRAP"
  exit 1
fi
echo "I: Base system installed successfully."
mkdir -p "${@: -1}/var/lib/dpkg"
printf 'Package: apt\nStatus: install ok installed\n\n' >"${@: -1}/var/lib/dpkg/status"
"""
DPKG = r"""#!/bin/bash
echo "dpkg $*" >>"$CALLS"
"""
APT_GET = r"""#!/bin/bash
[[ $* == *update ]] && { echo "apt-get update" >>"$CALLS"; exit 0; }
shift 3
echo "apt-get install $*" >>"$CALLS"
for package in "$@"; do
  if [[ " ${BROKEN:-} " == *" $package "* ]]; then
    echo "The following packages have unmet dependencies:"
    echo " $package : Depends: libbroken1 but it is not installable"
    echo "E: Unable to correct problems, you have held broken packages."
    exit 100
  fi
done
printf 'Package: %s\nStatus: install ok installed\n\n' "$@" >>"$ROOT/var/lib/dpkg/status"
"""
# Sources ./dev and runs its main with a host that lacks Python 3.14,
# commands "inside the root" run here, and the jobs only named.
DRIVER = textwrap.dedent("""
    source "$DEV"
    host_lacks() { echo "python3.14 (python3.14)"; }
    in_root() { "$@"; }
    run_in_root() { echo "jobs: $*"; }
    main "$@"
""")


@dataclass
class Host:
    folder: Path
    root: Path
    env: dict[str, str]

    def dev(self, *args: str, **env: str) -> subprocess.CompletedProcess[str]:
        return subprocess.run(
            ["bash", "-c", DRIVER, "dev", *args],
            env=self.env | env,
            capture_output=True,
            text=True,
            timeout=60,
            check=False,
        )

    def calls(self) -> list[str]:
        calls = self.folder / "calls"
        lines = calls.read_text().splitlines() if calls.exists() else []
        calls.unlink(missing_ok=True)
        return lines

    def installed(self) -> set[str]:
        status = (self.root / "var/lib/dpkg/status").read_text()
        return set(re.findall(r"^Package: (\S+)$", status, re.MULTILINE))


@pytest.fixture
def host(tmp_path: Path) -> Host:
    tools = tmp_path / "bin"
    tools.mkdir()
    for name, script in (("debootstrap", DEBOOTSTRAP), ("dpkg", DPKG), ("apt-get", APT_GET)):
        (tools / name).write_text(script)
        (tools / name).chmod(0o755)
    root = tmp_path / "cache" / "sid"
    env = {
        "PATH": f"{tools}:{os.environ['PATH']}",
        "HOME": str(tmp_path),
        "DEV": str(DEV),
        "QUARN_ROOT": str(root),
        "ROOT": str(root),
        "CALLS": str(tmp_path / "calls"),
    }
    return Host(tmp_path, root, env)


def listed_packages() -> tuple[list[str], list[str]]:
    """The packages ./dev lists, required and optional."""
    listed = subprocess.run(
        [
            "bash",
            "-c",
            'source "$1"; printf "%s\\n" "${packages[@]}" -- "${optional[@]}"',
            "bash",
            DEV,
        ],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split("--\n")
    packages, optional = listed[0].split(), listed[1].split()
    return [name for name in packages if name not in optional], optional


def test_a_fresh_root_is_bootstrapped_bare_then_filled_by_apt(host: Host) -> None:
    required, optional = listed_packages()
    done = host.dev("demo")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "jobs: demo\n"
    stages = [line for line in done.stderr.splitlines() if "[" in line]
    assert [stage.split()[1] for stage in stages] == ["[1/2]", "[2/2]"]
    bootstrap, configure, update, install = host.calls()
    assert (bootstrap, configure, update) == (
        f"debootstrap --variant=minbase sid {host.root}",
        # An install stopped half-way is finished before apt runs.
        "dpkg --configure -a",
        "apt-get update",
    )
    # All in one apt call, required packages first.
    asked = install.split()[2:]
    assert (set(asked[: len(required)]), set(asked[len(required) :])) == (
        set(required),
        set(optional),
    )
    assert host.installed() >= {*required, *optional}
    # Ready: the next run installs nothing, and leaves the log as it was.
    assert host.dev("test").stdout == "jobs: test\n"
    assert host.calls() == []
    log = (host.root.parent / "provision.log").read_text()
    assert "I: Base system installed successfully." in log


def test_an_optional_package_apt_cannot_install_is_skipped_in_one_line(host: Host) -> None:
    done = host.dev("demo", BROKEN="python3-pyarrow")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "jobs: demo\n"
    told = [line for line in done.stderr.splitlines() if "skipped" in line]
    assert told == [
        "dev: skipped the optional python3-pyarrow, so the jobs that need it skip: "
        "python3-pyarrow : Depends: libbroken1 but it is not installable"
    ]
    assert "python3-pyarrow" not in host.installed()
    assert "python3.14" in host.installed()
    # Not asked again the same day; asked again a day later.
    host.calls()
    assert host.dev("demo", BROKEN="python3-pyarrow").stderr == ""
    assert host.calls() == []
    two_days_ago = time.time() - 2 * 86400
    os.utime(host.root / ".quarn-skipped", (two_days_ago, two_days_ago))
    assert host.dev("demo").returncode == 0
    assert host.calls() == [
        "dpkg --configure -a",
        "apt-get update",
        "apt-get install python3-pyarrow",
    ]
    assert not (host.root / ".quarn-skipped").exists()


def test_a_required_package_apt_cannot_install_fails_naming_it_and_the_root_heals(
    host: Host,
) -> None:
    done = host.dev("demo", BROKEN="g++")
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.splitlines()[-1] == (
        f"dev: cannot install g++ into {host.root}: g++ : Depends: libbroken1 but it is "
        f"not installable (log: {host.root.parent}/provision.log)"
    )
    host.calls()
    # The next run installs what is missing into the same root.
    done = host.dev("demo")
    assert done.returncode == 0, done.stderr
    calls = host.calls()
    assert not any(call.startswith("debootstrap") for call in calls)
    assert calls[-1].startswith("apt-get install g++")


@pytest.mark.parametrize(
    ("output", "reason"),
    [
        (
            "E: Failed getting release file http://mirror/debian/dists/sid/Release",
            "no Debian package registry reachable",
        ),
        (
            "E: Couldn't find these debs: libc6",
            "a package is missing from Debian unstable: E: Couldn't find these debs: libc6",
        ),
        (
            "W: Failure trying to run: chroot /x dpkg --configure -a",
            "W: Failure trying to run: chroot /x dpkg --configure -a",
        ),
    ],
)
def test_a_failed_bootstrap_names_its_cause_and_is_redone(
    host: Host, output: str, reason: str
) -> None:
    done = host.dev("demo", FAIL_BOOTSTRAP=output)
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1] == (
        f"dev: cannot bootstrap the Debian unstable root: {reason} "
        f"(log: {host.root.parent}/provision.log)"
    )
    host.calls()
    assert host.dev("demo").returncode == 0
    assert host.calls()[0].startswith("debootstrap")


def test_a_folder_not_made_by_dev_is_never_removed(host: Host) -> None:
    host.root.mkdir(parents=True)
    (host.root / "keep").write_text("mine")
    done = host.dev("demo")
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1] == (
        f"dev: {host.root} is not empty and was not made by ./dev; set QUARN_ROOT to another folder"
    )
    assert (host.root / "keep").read_text() == "mine"
    assert host.calls() == []


def test_a_second_run_waits_for_the_one_provisioning(host: Host) -> None:
    host.root.parent.mkdir(parents=True)
    held = host.folder / "held"
    holder = subprocess.Popen(
        ["flock", f"{host.root}.lock", "bash", "-c", f"touch {held}; sleep 1"]
    )
    while not held.exists():
        time.sleep(0.01)
    done = host.dev("demo")
    holder.wait()
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines()[0] == (
        f"dev: waiting for another ./dev run to finish provisioning {host.root}"
    )


def test_run_shows_the_folders_its_arguments_name(host: Host, tmp_path: Path) -> None:
    (host.root / "etc").mkdir(parents=True)
    (host.root / "usr").mkdir()
    data = tmp_path / "data"
    (data / "logs").mkdir(parents=True)
    (data / "logs" / "events.csv").write_text("")
    (tmp_path / "out").mkdir()
    # The arguments, and the folders shown besides the current one, or the error.
    cases: list[tuple[list[str], list[Path] | str]] = [
        (["mine", "logs/events.csv", "--table", "-k", "5"], [data / "logs"]),
        (
            ["mine", str(data / "logs"), "-o", "../out/result.csv"],
            [data / "logs", tmp_path / "out"],
        ),
        (["mine", "x", "--output=../out/r.json"], [tmp_path / "out"]),
        (["mine", "no/such/folder/file"], []),
        (
            ["mine", "/etc/passwd"],
            "dev: run: cannot show /etc/passwd inside the root, "
            "whose /etc is its own; move it to another folder",
        ),
    ]
    for arguments, expected in cases:
        done = subprocess.run(
            ["bash", "-c", 'source "$DEV"; bound_folders "$@"', "dev", *arguments],
            cwd=data,
            env=host.env,
            capture_output=True,
            text=True,
            check=False,
        )
        if isinstance(expected, str):
            assert (done.returncode, done.stderr.strip()) == (1, expected), arguments
        else:
            shown = sorted({data, *expected})
            assert done.stdout.split() == [str(path) for path in shown], arguments
