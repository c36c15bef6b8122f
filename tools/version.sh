#!/usr/bin/env bash
# Prints Tavrel's version, as project(VERSION) in CMakeLists.txt gives it (for scripts).
set -euo pipefail
sed -n 's/^project(Tavrel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt"
