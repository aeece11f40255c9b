# Sourced inside the Windows build root by windows-libraries.sh and windows-tests.sh, not
# run: the names the compiler packages' alternatives give the posix compilers on an
# installed system, which an unpacked root lacks (windres preprocesses with
# x86_64-w64-mingw32-gcc), on PATH.
mkdir -p /tmp/alternatives
for tool in gcc g++; do ln -sf "/usr/bin/x86_64-w64-mingw32-$tool-posix" "/tmp/alternatives/x86_64-w64-mingw32-$tool"; done
export PATH=/tmp/alternatives:$PATH
