#!/usr/bin/env bash
# What `cmake --install` puts under a prefix: KV, kvtool, KV's help file, the desktop entry and
# its icon, kvtool's manual page (and its bash completion), and nothing else - no test program,
# not the installer. The desktop entry passes desktop-file-validate; the installed KV answers
# --help and --version without a display and says in one line that it has none.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build="$(realpath "$1")"; src="$(realpath "$2")"; prefix="$(realpath -m "$3")/prefix"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
# Every file the prefix may hold; the first group must be there.
required=(bin/KV share/kivoview/KIVOHELP.HLP share/applications/kivoview.desktop
          share/icons/hicolor/scalable/apps/kivoview.svg)
optional=(share/bash-completion/completions/kvtool)
# kvtool and its manual page are required once its folder has install rules.
if grep -q '^ *install(' "$src/cli/CMakeLists.txt"; then
  required+=(bin/kvtool)
else
  optional+=(bin/kvtool)
fi
if [ -f "$src/cli/kvtool.1" ]; then
  required+=(share/man/man1/kvtool.1)
else
  optional+=(share/man/man1/kvtool.1)
fi
for f in "${required[@]}"; do [ -f "$prefix/$f" ] || fail "$f not installed"; done
while IFS= read -r f; do
  rel="${f#"$prefix"/}"
  ok=0
  for a in "${required[@]}" "${optional[@]}"; do [ "$rel" = "$a" ] && ok=1; done
  [ $ok = 1 ] || fail "unexpected file installed: $rel"
done < <(find "$prefix" -type f -o -type l)
[ -x "$prefix/bin/KV" ] || fail "bin/KV is not executable"
[ ! -e "$prefix/bin/install" ] || fail "the installer landed on PATH"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/kivoview.desktop" || fail "desktop entry refused"
else
  echo "SKIP: desktop-file-validate missing"
fi
# Every format KV reads is offered.
for m in image/x-tga image/tiff image/x-pcx image/gif image/bmp image/jpeg; do
  grep -q "^MimeType=.*$m;" "$prefix/share/applications/kivoview.desktop" || fail "no $m"
done

# No display needed for --help and --version; without one KV ends with 1 and one line.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/KV" --version | grep -q '^KV (KIVOView) ' \
  || fail "KV --version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/KV" --help | grep -q '^Usage: KV' \
  || fail "KV --help"
set +e
msg=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/KV" 2>&1)
rc=$?
set -e
[ $rc = 1 ] || fail "KV without a display ended with $rc"
[ "$(printf '%s\n' "$msg" | wc -l)" = 1 ] || fail "KV without a display said: $msg"
case "$msg" in *"no display"*) ;; *) fail "KV without a display said: $msg" ;; esac
# A named display that does not answer is the same as none: a local one that is not there, or
# one on a host that cannot be reached (found only by Qt's platform plugin).
for display in :987 nohost.invalid:0; do
  set +e
  msg=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$display "$prefix/bin/KV" 2>&1)
  rc=$?
  set -e
  [ $rc = 1 ] || fail "KV with the display $display ended with $rc"
  [ "$msg" = "KV: no display found (set DISPLAY, or QT_QPA_PLATFORM=offscreen)" ] \
    || fail "KV with the display $display said: $msg"
done
echo "PASS"
