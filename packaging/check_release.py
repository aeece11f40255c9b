#!/usr/bin/env python3
"""Checks what a release ships: each Linux program's libraries (an allow-list), the
newest glibc it asks for (at most its release's ceiling) and its run paths, and those of
the Linux build for every distribution (only what every desktop has; glibc and libstdc++
no newer than its floor); the Windows
programs' DLL imports (an allow-list) and PE time stamps; and that no shipped file names
a folder of the machine that built it.
  check_release.py DIST EPOCH FOLDER...
DIST holds the release files, EPOCH is the build's SOURCE_DATE_EPOCH, and the FOLDERs
(the tree, the build folders, the download folder) must appear in no file. Prints each
fault and exits 1 when there is one; the package tests import the checks."""
import glob
import gzip
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# What each Linux program may load: the libraries of the Debian packages it depends on.
LINUX_NEEDED = {
    # GL through libglvnd: CMake links libOpenGL on Debian 12 and libGL on Debian 13.
    "zelk-wallet": [r"libnettle\.so\.8", r"libfreetype\.so\.6", r"libglfw\.so\.3", r"libOpenGL\.so\.0", r"libGL\.so\.1",
                    r"libqrencode\.so\.4", r"libstdc\+\+\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"libc\.so\.6"],
    "zelk-devnode": [r"libnettle\.so\.8", r"libcpp-httplib\.so\.0\.\d+",
                     r"libstdc\+\+\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"libc\.so\.6"],
    "zelk-launch": [r"libstdc\+\+\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"libc\.so\.6"],
}
# The programs of the Windows downloads.
WINDOWS_PROGRAMS = ("zelk-wallet.exe", "zelk-launch.exe", "zelk-devnode.exe")
# The screen reader's module, which the wallet loads only once a reader is announced: ATK
# and GLib, which every desktop with a reader has (the session bus's client and the bridge
# are loaded only when needed). The same module in the package and in the tarball.
READER_MODULE = "zelk-reader-atk.so"
READER_MODULE_NEEDED = [r"libatk-1\.0\.so\.0", r"libgobject-2\.0\.so\.0", r"libglib-2\.0\.so\.0",
                        r"libstdc\+\+\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"libc\.so\.6"]
# The build for every distribution links in all but what every desktop has and must match
# its hardware or its C library; glibc, libstdc++ and GL come from the system it runs on,
# so their versions are its floor: Ubuntu 22.04, Fedora 35, RHEL 9 and later.
PORTABLE_NEEDED = [r"libGL\.so\.1", r"libstdc\+\+\.so\.6", r"libm\.so\.6", r"libgcc_s\.so\.1", r"libc\.so\.6"]
# But for the QR code's encoder, which the wallet finds in its own library folder: a
# shared library, as its licence (the LGPL) lets a user replace it. It needs the C
# library alone.
QRENCODE = "libqrencode.so.4"
PORTABLE_QRENCODE = "lib/zelk-wallet/" + QRENCODE
PORTABLE_RUNPATH = "$ORIGIN/../lib/zelk-wallet"
QRENCODE_NEEDED = [r"libc\.so\.6"]
PORTABLE_FLOOR = {"GLIBC": (2, 34), "GLIBCXX": (3, 4, 29)}
PORTABLE_TARBALL = "-linux-x86_64.tar.gz"
# The newest glibc a program built on each release may ask for: what that release's
# build needs today (2.38 on Debian 13 for C23's strtol and scanf), so that a change
# asking for more is seen, and decided, here.
GLIBC_CEILING = {"12": (2, 34), "13": (2, 38)}
# The Windows programs need only DLLs that every Windows has.
WINDOWS_DLLS = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "gdi32.dll", "iphlpapi.dll", "kernel32.dll",
                "msvcrt.dll", "ole32.dll", "opengl32.dll", "secur32.dll", "shell32.dll", "user32.dll", "ws2_32.dll"}
# And the wallet the QR code's encoder beside it, which needs Windows' alone. Built once
# for many releases, it carries no time.
WINDOWS_QRENCODE = "libqrencode.dll"
WINDOWS_SHIPPED_DLLS = {"zelk-wallet.exe": {WINDOWS_QRENCODE}}


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def host_release():
    with open("/etc/os-release") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields.get("VERSION_ID", "").strip('"')


def glibc_versions(path):
    """The newest GLIBC_ and GLIBCXX_ versions the program's symbols ask for."""
    found = {"GLIBC": (0,), "GLIBCXX": (0,)}
    for family, version in re.findall(r"\b(GLIBC|GLIBCXX)_([0-9.]+)\b", output("objdump", "-p", path)):
        found[family] = max(found[family], tuple(int(n) for n in version.split(".")))
    return found


def linux_program_faults(path, release=None, portable=False):
    """With portable, against the build for every distribution's list and floor instead
    of the release's."""
    name = os.path.basename(path)
    dynamic = output("readelf", "-d", "-W", path)
    faults = []
    if name == READER_MODULE:
        allowed = READER_MODULE_NEEDED
    elif name == QRENCODE:
        allowed = QRENCODE_NEEDED
    elif portable:
        allowed = PORTABLE_NEEDED + ([re.escape(QRENCODE)] if name == "zelk-wallet" else [])
    else:
        allowed = LINUX_NEEDED[name]
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    if "libc.so.6" not in needed:
        faults.append(f"{name}: no need of libc.so.6 read, so its libraries went unchecked")
    for library in needed:
        if not any(re.fullmatch(pattern, library) for pattern in allowed):
            faults.append(f"{name} needs {library}, which is not on its allow-list")
    paths = re.findall(r"\((RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[([^\]]*)\]", dynamic)
    for kind, value in paths:
        if any(not entry.startswith("$ORIGIN") for entry in value.split(":")):
            faults.append(f"{name} has the {kind} {value}")
    if portable and QRENCODE in needed and ("RUNPATH", PORTABLE_RUNPATH) not in paths:
        faults.append(f"{name} needs {QRENCODE} without the RUNPATH {PORTABLE_RUNPATH} that finds it")
    versions = glibc_versions(path)
    if portable:
        ceilings = PORTABLE_FLOOR
    else:
        ceiling = GLIBC_CEILING.get(release or host_release())
        ceilings = {"GLIBC": ceiling} if ceiling else {}
    for family, ceiling in ceilings.items():
        if versions[family] > ceiling:
            faults.append(f"{name} needs {family}_{'.'.join(map(str, versions[family]))}, past "
                          f"{'the floor' if portable else 'this release'}'s {'.'.join(map(str, ceiling))}")
    return faults


def pe_timestamp(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError(f"{path} is no PE file")
    (stamp,) = struct.unpack_from("<I", data, header + 8)
    return stamp


def windows_program_faults(path, epoch):
    """Of a program, or of the QR code's DLL, whose time stamp is 0 whatever the epoch."""
    name = os.path.basename(path)
    faults = []
    dlls = re.findall(r"DLL Name: (\S+)", output("x86_64-w64-mingw32-objdump", "-p", path))
    if "KERNEL32.dll".lower() not in {dll.lower() for dll in dlls}:
        faults.append(f"{name}: no import of KERNEL32.dll read, so its imports went unchecked")
    for dll in sorted(set(dlls)):
        if dll.lower() not in WINDOWS_DLLS | WINDOWS_SHIPPED_DLLS.get(name, set()):
            faults.append(f"{name} imports {dll}, which is not on its allow-list")
    stamp = pe_timestamp(path)
    expected = 0 if name == WINDOWS_QRENCODE else epoch
    if stamp != expected:
        faults.append(f"{name} has the PE time stamp {stamp}, not {expected}")
    return faults


def path_faults(files, folders):
    """Each file (and a .gz file's content) that names one of the folders, in UTF-8 or,
    as Windows programs keep text, UTF-16."""
    needles = [os.path.abspath(f).encode(encoding) for f in folders for encoding in ("utf-8", "utf-16-le")]
    faults = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".gz"):
            data += gzip.decompress(data)
        for needle in needles:
            if needle in data:
                faults.append(f"{path} names the build machine's folder {needle.decode(errors='replace')}")
    return faults


def unpack(dist, into):
    """Every release file's content, unpacked under INTO: the .deb, the tarball, the zip and
    the installer."""
    for deb in glob.glob(os.path.join(dist, "*.deb")):
        subprocess.run(["dpkg-deb", "-x", deb, os.path.join(into, os.path.basename(deb))], check=True)
    for archive in glob.glob(os.path.join(dist, "*" + PORTABLE_TARBALL)):
        with tarfile.open(archive) as t:
            # Unpacked as plain data where Python can say so (Debian 12's cannot yet).
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            t.extractall(os.path.join(into, os.path.basename(archive)), **safe)
    for archive in glob.glob(os.path.join(dist, "*.zip")):
        with zipfile.ZipFile(archive) as z:
            z.extractall(os.path.join(into, os.path.basename(archive)))
    for setup in glob.glob(os.path.join(dist, "*-setup.exe")):
        subprocess.run(["7z", "x", "-y", f"-o{os.path.join(into, os.path.basename(setup))}", setup],
                       check=True, capture_output=True)
    return [os.path.join(d, f) for d, _, names in os.walk(into) for f in names]


def release_faults(dist, epoch, folders):
    with tempfile.TemporaryDirectory(prefix="zelk-release-check-") as into:
        files = unpack(dist, into)
        faults = []
        for path in files:
            name = os.path.basename(path)
            if name in LINUX_NEEDED and "/usr/bin/" in path:
                faults += linux_program_faults(path)
            elif name in LINUX_NEEDED and PORTABLE_TARBALL + "/" in path:
                faults += linux_program_faults(path, portable=True)
            elif name == READER_MODULE and "/lib/zelk-wallet/reader/" in path:
                faults += linux_program_faults(path, portable=PORTABLE_TARBALL + "/" in path)
            elif path.endswith("/" + PORTABLE_QRENCODE) and PORTABLE_TARBALL + "/" in path:
                faults += linux_program_faults(path, portable=True)
            elif name in WINDOWS_PROGRAMS or name == WINDOWS_QRENCODE:
                faults += windows_program_faults(path, epoch)
        faults += path_faults(files + glob.glob(os.path.join(dist, "*")), folders)
        return [fault.replace(into + "/", "") for fault in faults]


def main(argv):
    if len(argv) < 3:
        print("usage: check_release.py DIST EPOCH FOLDER...", file=sys.stderr)
        return 2
    faults = release_faults(argv[1], int(argv[2]), argv[3:])
    for fault in faults:
        print(f"check_release: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
