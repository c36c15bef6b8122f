# Sourced by the benchmarks that time the Windows edition: Wine's settings for the
# project's own prefix (build-windows/wine, as the tests use it) and a server of its own,
# started and ready. Needs $top, the repository's folder.
export WINEPREFIX=$top/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true # a server left running from elsewhere would refuse -p
wineserver -p
wine wineboot -i >/dev/null 2>&1
