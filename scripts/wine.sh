#!/usr/bin/env bash
# Runs a Windows program under Wine, in the project's own Wine prefix (git-ignored, made
# on first use) unless WINEPREFIX names another, with Wine's own messages off:
#   scripts/wine.sh PROGRAM.exe [ARGS...]
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/.cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: the prefix is made without asking to download them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# A session's own programs (wineserver, services.exe, explorer.exe...) start with its
# first program and hold that program's output open for as long as they run: a reader
# waiting for the output to end, as ctest does, would wait for the whole session. So the
# session, when none runs, is started by a program that has no output of ours.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
# The program runs as a child so its exit status can be read below; a signal to this
# script is passed on to it.
wine "$@" <&0 &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
wait "$child"
status=$?
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
# With Wine's messages off, a DLL the program needs and Windows lacks shows only as 53.
if [ "$status" -eq 53 ]; then
  echo "wine.sh: exit 53: a DLL is missing (WINEDEBUG=+loaddll $0 $* names it)" >&2
fi
exit "$status"
