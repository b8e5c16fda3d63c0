# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc)

install_packages() {
  local list=("$@") missing=()
  for p in "${list[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# stage NAME command...: runs one stage of a run and keeps its wall time and the CPU time
# (user + system) of the processes it waited for; stage_summary prints them all.
STAGE_LINES=()
STAGE_CPU_FILE=$(mktemp)
trap 'rm -f "$STAGE_CPU_FILE"' EXIT
# Reads what cpu_mark wrote; `times` itself must run in this shell, not in a $(...) subshell.
cpu_mark() { times >"$STAGE_CPU_FILE"; }
children_cpu() {
  awk 'NR == 2 {
    n = split($0, f, " "); s = 0
    for (i = 1; i <= n; i++) { split(f[i], p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.1f", s }' "$STAGE_CPU_FILE"
}
stage() {
  local name=$1 start=$SECONDS before after rc=0
  shift
  cpu_mark
  before=$(children_cpu)
  "$@" || rc=$?
  cpu_mark
  after=$(children_cpu)
  STAGE_LINES+=("$(awk -v n="$name" -v w=$((SECONDS - start)) -v a="$after" -v b="$before" -v r=$rc \
    'BEGIN { printf "%-24s %6.1f min wall %6.1f min CPU%s", n, w / 60, (a - b) / 60, (r ? "  FAILED" : "") }')")
  return $rc
}
stage_summary() {
  local line
  echo "== stage times"
  for line in "${STAGE_LINES[@]}"; do echo "$line"; done
  cpu_mark
  awk -v w=$SECONDS -v c="$(children_cpu)" \
    'BEGIN { printf "%-24s %6.1f min wall %6.1f min CPU\n", "whole run", w / 60, c / 60 }'
}

mapfile -t PACKAGES < <(grep -v '^#' "$ROOT/scripts/packages.txt")
