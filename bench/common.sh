# Shell functions the bench scripts share; sourced, never run.

# Installs the Debian packages named in the arguments that are missing,
# running apt-get update once at most; apt's output goes to standard error.
apt_updated=0
apt_update() { ((apt_updated)) || { apt-get update >&2; apt_updated=1; }; }
install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
  fi
}

# Best wall time of N runs of a command, in microseconds; fails when a run fails.
best_us() {
  local n=$1 best="" t0 t1 d i
  shift
  for ((i = 0; i < n; i++)); do
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || return 1
    t1=${EPOCHREALTIME/./}
    d=$((t1 - t0))
    [[ -z "$best" || $d -lt $best ]] && best=$d
  done
  echo "$best"
}
