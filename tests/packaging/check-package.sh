#!/usr/bin/env bash
# Builds the .deb from the build tree, checks it as Debian and desktops would, and runs
# the programs from the unpacked package, far from any install prefix.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail

build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/quenda-package.XXXXXX")
quenda_pid=
cleanup() {
  if [ -n "$quenda_pid" ]; then kill -KILL "$quenda_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in cpack dpkg-deb dpkg-parsechangelog lintian desktop-file-validate appstreamcli man file; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$work"/out/quenda_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one quenda_*.deb, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "$deb"
version=$(dpkg-deb -f "$deb" Version)

echo "== lintian"
# Lintian complains about being run as root, which CI does; that line is not a finding.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian reports errors"

echo "== unpack"
root=$work/root
dpkg-deb -x "$deb" "$root"

expected=(
  usr/bin/quenda usr/bin/quenda-records usr/libexec/quenda/quenda-pdf-worker
  usr/share/applications/quenda.desktop
  usr/share/metainfo/mx.norcasa.Quenda.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/quenda.svg
  usr/share/man/man1/quenda.1.gz usr/share/man/man1/quenda-records.1.gz
  usr/share/doc/quenda/copyright usr/share/doc/quenda/changelog.gz
)
for size in 16 22 24 32 48 64 128 256 512; do
  png=usr/share/icons/hicolor/${size}x${size}/apps/quenda.png
  expected+=("$png")
  if [ -f "$root/$png" ]; then
    # Desktops pick icons by their folder; a picture of another size is drawn blurred.
    file -b "$root/$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size x $size: $(file -b "$root/$png")"
  fi
done
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "the package lacks /$path"
done
# Nothing else slips in, such as a library or a test program given an install rule.
while IFS= read -r path; do
  printf '%s\n' "${expected[@]}" | grep -qxF "$path" || fail "the package holds an unexpected /$path"
done < <(cd "$root" && find . -type f -printf '%P\n')

# The Qt libraries come from the binaries' own needs; the plugins and fonts they load at
# run time are named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6pdf6 libqt6httpserver6 libsqlite3-0 libtesseract5 qt6-qpa-plugins libqt6svg6 qt6-translations-l10n tesseract-ocr-spa tesseract-ocr-eng fonts-dejavu-core xdg-utils; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "the package does not depend on $package: $depends"
done

echo "== desktop file and metainfo"
desktop=$root/usr/share/applications/quenda.desktop
metainfo=$root/usr/share/metainfo/mx.norcasa.Quenda.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_program" ] || fail "the desktop file runs '$exec_program', which the package lacks"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop file's icon '$icon' is not in the package"
grep -q "<launchable type=\"desktop-id\">quenda.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch quenda.desktop"

echo "== versions"
# The package, the program, the newest release in the metainfo and the newest changelog
# entry all name the project's version: a version bump must not miss one of them.
program_version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/quenda" --version) || fail "quenda --version exits with $?"
[ "$program_version" = "quenda $version" ] || fail "quenda --version says '$program_version', the package is $version"
records_version=$("$root/usr/bin/quenda-records" --version) || fail "quenda-records --version exits with $?"
[ "$records_version" = "quenda-records $version" ] || fail "quenda-records --version says '$records_version'"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', the package is $version"
zcat "$root/usr/share/doc/quenda/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's newest entry is '$changelog_version', the package is $version"

echo "== manual pages"
# Every option a program's help lists is in its manual page, and the pages render
# without complaints from groff.
records_help=$("$root/usr/bin/quenda-records" --help) || fail "quenda-records --help exits with $?"
quenda_help=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/quenda" --help) || fail "quenda --help exits with $?"
for program in quenda quenda-records; do
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || true
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
  if [ "$program" = quenda ]; then help=$quenda_help; else help=$records_help; fi
  for option in $(grep -oE '(^|[ ,])--[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "$program.1 does not document $option"
  done
done
grep -qF -- "--listen" <<<"$records_help" || fail "quenda-records --help does not list --listen"

echo "== the unpacked quenda starts the unpacked quenda-records"
# With no service configured quenda starts the quenda-records beside it; the service's
# request lines reach quenda's standard error once the candidate list is asked for.
home=$work/home
mkdir -p "$home/config" "$home/data"
mkdir -m 700 "$home/runtime"
# A runtime folder of its own, so this Quenda never hands over to another one running.
env -u QUENDA_RECORDS_URL -u QUENDA_RECORDS_TOKEN -u CREDENTIALS_DIRECTORY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/runtime" "$root/usr/bin/quenda" >"$work/quenda.out" 2>"$work/quenda.err" &
quenda_pid=$!
served=
for _ in $(seq 1 300); do
  if grep -q '^GET /curriculums 200' "$work/quenda.err"; then served=yes; break; fi
  kill -0 "$quenda_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$served" ] || fail "the unpacked quenda did not get its list from the unpacked quenda-records"
[ -f "$home/data/Quenda/records.sqlite3" ] || fail "no database in XDG_DATA_HOME/Quenda"
if kill -TERM "$quenda_pid" 2>/dev/null; then
  status=0
  wait "$quenda_pid" || status=$?
  [ "$status" -eq 0 ] || fail "quenda exits with $status on SIGTERM"
fi
quenda_pid=
if [ -z "$served" ] || [ "$failures" -ne 0 ]; then
  echo "-- quenda's standard output:" >&2; cat "$work/quenda.out" >&2
  echo "-- quenda's standard error:" >&2; cat "$work/quenda.err" >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $version passes"
