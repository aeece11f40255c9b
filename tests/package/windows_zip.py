"""The Windows build's version and its zip, unpacked, for the tests that run the zip's
programs under Wine."""
import os
import zipfile

BUILD = os.environ["ZELK_BUILD"]


def version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.rstrip("\n").split("=", 1)[1]
    raise RuntimeError("no project version in the build's cache")


def built(*names):
    """The paths of files the Windows build made, each checked to be there. The build is
    made in the release's Windows build root, not by the host's tools, so a test does not
    build: scripts/windows-release.sh --tests does, as the Windows stage runs it."""
    paths = [os.path.join(BUILD, name) for name in names]
    missing = [path for path in paths if not os.path.exists(path)]
    if missing:
        raise RuntimeError("the Windows build has not made " + ", ".join(missing) +
                           " (scripts/windows-release.sh --tests makes it)")
    return paths


def unpacked_zip(into, members=None):
    """Unpacks the build's zip (or only `members`, its files by their names) into `into`;
    returns the zip's folder there."""
    stem = f"zelk-wallet-{version()}-windows-x64"
    (path,) = built(stem + ".zip")
    with zipfile.ZipFile(path) as z:
        z.extractall(into, None if members is None else [f"{stem}/{name}" for name in members])
    return os.path.join(into, stem)
