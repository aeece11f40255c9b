#!/bin/bash
# Runs inside the build root that scripts/windows-release.sh makes and enters, with the
# tree at /src, the pinned tarballs at /downloads and the libraries' folder at /libraries:
# cross-builds the libraries there once (the folder is named by what builds them).
# windows-build.sh sources it, for the compilers' names too.
set -euo pipefail
. /src/scripts/lib/windows-compilers.sh
/src/scripts/lib/libraries.sh windows /downloads /libraries /tmp/libraries
