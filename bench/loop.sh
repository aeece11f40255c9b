#!/usr/bin/env bash
# Times the developer loop, three runs each, and prints every run and the median:
#   bench/loop.sh edit    one screen file edited, then `ui_tests` rebuilt and the `ui` label run
#   bench/loop.sh warm    one file of the wire edited, then the whole test command
#   bench/loop.sh clone   the whole test command in a new clone of HEAD (objects in ccache)
# An edit adds a definition with a value no earlier run had, so no cache can answer it;
# the file is put back afterwards. Run the test command once before `edit` and `warm`, so
# that every build folder is current, and run it on an idle machine: it measures, it
# checks nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:?usage: bench/loop.sh edit|warm|clone [runs]}
runs=${2:-3}

edit() {  # edit FILE: a change that compiles to different code every time
  printf '\n[[maybe_unused]] static const long loop_edit_%s = %s;\n' "$RANDOM" "$(date +%s%N)" >>"$1"
}
restore() { git -C "$root" checkout -q -- "$1"; }

seconds() {  # seconds COMMAND...: runs it quietly and prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" >/tmp/zelk-loop.log 2>&1 || { tail -n 30 /tmp/zelk-loop.log; echo "bench/loop.sh: the command failed" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

ui_loop() { cmake --build "$root/build" --target ui_tests && ctest --test-dir "$root/build" -L '^ui$'; }

clone_run() {
  local dir
  dir=$(mktemp -d)
  git clone -q "$root" "$dir/zelk"
  "$dir/zelk/scripts/test.sh"
  rm -rf "$dir"
}

times=()
case "$what" in
  edit)
    for ((i = 0; i < runs; i++)); do
      edit "$root/src/screens/mining.cpp"
      times+=("$(seconds ui_loop)")
      restore src/screens/mining.cpp
    done
    ;;
  warm)
    for ((i = 0; i < runs; i++)); do
      edit "$root/src/app/parse.cpp"
      times+=("$(seconds "$root/scripts/test.sh")")
      restore src/app/parse.cpp
    done
    ;;
  clone)
    for ((i = 0; i < runs; i++)); do times+=("$(seconds clone_run)"); done
    ;;
  *) echo "bench/loop.sh: edit, warm or clone" >&2; exit 2 ;;
esac
cmake --build "$root/build" >/dev/null 2>&1 || true  # the restored files, rebuilt
printf '%s: ' "$what"
printf '%.1f s  ' "${times[@]}"
printf '\nmedian: %.1f s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
