"""The Windows build's version and its zip, made and unpacked, for the tests that run
the zip's programs under Wine."""
import os
import subprocess
import zipfile

BUILD = os.environ["ZELK_BUILD"]


def version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.rstrip("\n").split("=", 1)[1]
    raise RuntimeError("no project version in the build's cache")


def unpacked_zip(into, members=None):
    """Builds the zip and unpacks it (or only `members`, its files by their names) into
    `into`; returns the zip's folder there."""
    # Made already by the stage that runs the tests: a bound within the tests' own.
    made = subprocess.run(["cmake", "--build", BUILD, "-j2", "--target", "windows_zip"], capture_output=True,
                          text=True, timeout=240)
    if made.returncode != 0:
        raise RuntimeError("building the zip failed:\n" + made.stdout + made.stderr)
    stem = f"zelk-wallet-{version()}-windows-x64"
    with zipfile.ZipFile(os.path.join(BUILD, stem + ".zip")) as z:
        z.extractall(into, None if members is None else [f"{stem}/{name}" for name in members])
    return os.path.join(into, stem)
