#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing. When another install holds the
# package manager's lock (run.sh and test.sh started together), it waits for it, saying so, for at
# most VT_DEPS_LOCK_WAIT seconds (600 unless set).
set -euo pipefail

packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libxml2-dev libcairo2-dev jq binutils fonts-urw-base35 sox)

# The packages of the list not installed yet.
missing() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

mapfile -t absent < <(missing)
[ ${#absent[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
wait_limit=${VT_DEPS_LOCK_WAIT:-600}
# apt's progress goes to a log, shown only when the install fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
said=""
until { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${absent[@]}"; } >"$log" 2>&1; do
  # While another install runs, apt says "Could not get lock FILE. It is held by process N (NAME)" or
  # that it is "Unable to acquire the dpkg frontend lock" or "Unable to lock directory ...".
  if ! grep -q -E "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock( the)? (administration )?directory" "$log"; then
    cat "$log" >&2
    echo "deps.sh: installing ${absent[*]} failed" >&2
    exit 1
  fi
  # The wait is counted from the first time the lock is found held.
  [ -n "$said" ] || deadline=$((SECONDS + wait_limit))
  if [ "$SECONDS" -ge "$deadline" ]; then
    cat "$log" >&2
    echo "deps.sh: the package manager stayed locked by another install for ${wait_limit} s;" \
         "install ${absent[*]} when it is done, or run this again" >&2
    exit 1
  fi
  if [ -z "$said" ]; then
    held=$(grep -m1 -o "held by process [0-9]* ([^)]*)" "$log" || true)
    echo "deps.sh: waiting for the package manager's lock, ${held:-held by another install}, to install" \
         "${absent[*]} (for at most ${wait_limit} s)" >&2
    said=yes
  fi
  sleep 1
  # The other install may have brought what is missing here.
  mapfile -t absent < <(missing)
  [ ${#absent[@]} -eq 0 ] && exit 0
done
echo "deps.sh: installed ${absent[*]}"
