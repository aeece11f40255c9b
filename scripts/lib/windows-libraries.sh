#!/bin/bash
# Runs inside the build root that scripts/windows-release.sh makes and enters, with the
# tree at /src, the pinned tarballs at /downloads and the libraries' folder at /libraries:
# cross-builds the libraries there once (the folder is named by what builds them).
# windows-build.sh sources it, for the compilers' names too.
set -euo pipefail
# The names the compiler packages' alternatives give the posix compilers on an installed
# system, which an unpacked root lacks: windres preprocesses with x86_64-w64-mingw32-gcc.
mkdir -p /tmp/alternatives
for tool in gcc g++; do ln -sf "/usr/bin/x86_64-w64-mingw32-$tool-posix" "/tmp/alternatives/x86_64-w64-mingw32-$tool"; done
export PATH=/tmp/alternatives:$PATH
/src/scripts/lib/libraries.sh windows /downloads /libraries /tmp/libraries
