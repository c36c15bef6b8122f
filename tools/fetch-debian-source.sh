#!/usr/bin/env bash
# Fetches Debian 12's source package PACKAGE into FOLDER/src (once: a later call finds it
# there) and prints the path of its unpacked tree. A private apt folder under FOLDER holds
# the source entry of Debian's archive, so the machine's apt set-up is left alone; nothing
# is fetched into the repository. Needs dpkg-dev (dpkg-source).
#   tools/fetch-debian-source.sh PACKAGE FOLDER
set -euo pipefail
package=$1
deps=$(mkdir -p "$2" && cd "$2" && pwd)
tree=$(ls -d "$deps"/src/"$package"-[0-9]*/ 2>/dev/null | head -1 || true)
if [ -z "$tree" ]; then
  mkdir -p "$deps/lists/partial" "$deps/cache/archives/partial" "$deps/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$deps/sources.list"
  apt=(-o "Dir::Etc::sourcelist=$deps/sources.list" -o "Dir::Etc::sourceparts=-" -o "Dir::State::Lists=$deps/lists"
    -o "Dir::Cache=$deps/cache" -o "APT::Sandbox::User=$(id -un)")
  apt-get "${apt[@]}" update -qq >&2
  (cd "$deps/src" && apt-get "${apt[@]}" source -qq "$package" >/dev/null)
  tree=$(ls -d "$deps"/src/"$package"-[0-9]*/ | head -1)
fi
echo "${tree%/}"
