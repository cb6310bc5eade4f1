#!/usr/bin/env bash
# Installs the Debian 12 packages that building, the demonstration and the
# tests need, when any is missing; returns at once when all are there.
# Runs apt-get through sudo when not run as root. No service is started:
# the tests start servers of their own (scripts/test-servers.sh).
set -euo pipefail

readonly PACKAGES=(
  # build tools
  cmake make g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # clang with its libFuzzer runtime, for the fuzz targets of the tests
  clang-14 libclang-rt-14-dev
  # ODBC driver manager, its headers and loader
  unixodbc unixodbc-dev odbcinst libltdl-dev
  # ODBC drivers
  libsqliteodbc odbc-postgresql odbc-mariadb tdsodbc
  # database servers for the tests, and MariaDB's command-line client
  postgresql-15 mariadb-server mariadb-client
  # SQLite's command-line shell, for the README's backup and inspection commands
  sqlite3
  # libraries
  libboost-thread-dev libboost-system-dev libboost-date-time-dev
  libboost-regex-dev libboost-filesystem-dev libboost-iostreams-dev
  libjsoncpp-dev uuid-dev
  # locale sources and charmaps: a test builds a Latin-1 locale with localedef
  locales
)

# The packages register the drivers by these names, which the connection
# strings use.
check_drivers() {
  local driver
  for driver in "SQLite3" "PostgreSQL Unicode" "MariaDB Unicode"; do
    if ! odbcinst -q -d -n "$driver" >/dev/null 2>&1; then
      echo "install-dependencies: ODBC driver \"$driver\" is not registered in $(odbcinst -j | sed -n 's/^DRIVERS[ .]*: //p')" >&2
      exit 1
    fi
  done
}

missing=()
for package in "${PACKAGES[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  check_drivers
  echo "install-dependencies: all ${#PACKAGES[@]} packages are installed"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-dependencies: run as root or install sudo" >&2; exit 1; }
  SUDO=(sudo)
fi

echo "install-dependencies: installing ${missing[*]}"

# Without systemd (CI, containers) the packages' attempt to start their
# service fails the install; a policy-rc.d that forbids starts avoids it.
# Ours is removed again afterwards; one already in place is left alone.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  "${SUDO[@]}" sh -c "printf '#!/bin/sh\nexit 101\n' >$policy && chmod 0755 $policy"
  own_policy=1
fi
remove_policy() {
  if [ "$own_policy" -eq 1 ]; then
    "${SUDO[@]}" rm -f "$policy"
  fi
}
trap remove_policy EXIT

"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"

check_drivers
echo "install-dependencies: done"
