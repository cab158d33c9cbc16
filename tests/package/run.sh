#!/usr/bin/env bash
# The Debian package as a user gets it: built by scripts/package, checked by Debian's own tools,
# installed with apt-get, both programs run from /usr/bin on the system's libraries, then removed.
# Usage: tests/package/run.sh [BUILD_DIR]     (as root; scripts/test --package runs it)
# Installs the package on this machine for the length of the test and removes it at the end, also
# when a check fails. Refuses to run while a voderave package is installed already.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d /tmp/voderave-package.XXXXXX)"
chmod 755 "$work"
installed_by_us=0
source "$root/tests/support/checks.sh"

finish() {
  if ((installed_by_us)) && dpkg-query -W -f='${Status}' voderave 2>/dev/null | grep -q installed; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq voderave >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  checks_summary package
}
trap 'finish; exit $?' EXIT

[ "$(id -u)" -eq 0 ] || { fail "the test installs a package: run it as root"; exit 1; }
if dpkg-query -W -f='${Status}' voderave 2>/dev/null | grep -q 'ok installed'; then
  fail "a voderave package is installed already (apt-get remove voderave first)"
  exit 1
fi

# ---- Building the package ---------------------------------------------------------------------
if ! deb="$("$root/scripts/package" "$build" 2>"$work/package.err" | tail -n 1)" || [ ! -f "$deb" ]; then
  fail "scripts/package builds the package" "$(tail -n 30 "$work/package.err")"
  exit 1
fi
version="$(dpkg-deb -f "$deb" Version)"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "voderave_${version}_${arch}.deb" ] &&
  ok "package named $(basename "$deb")" || fail "package named voderave_VERSION_ARCH.deb: $deb"
cmake --build "$build" --target mkfixture >"$work/build.log" 2>&1 &&
  "$build/bin/mkfixture" "$build/media" >>"$work/build.log" 2>&1 ||
  { fail "test media in $build/media" "$(tail -n 20 "$work/build.log")"; exit 1; }

# ---- Debian's checks --------------------------------------------------------------------------
lintian --fail-on error "$deb" >"$work/lintian" 2>&1
lintian_status=$?
if [ $lintian_status -eq 0 ]; then
  ok "lintian: no errors"
  grep '^W:' "$work/lintian" | sed 's/^/     lintian warning: /'
else
  fail "lintian: no errors (exit $lintian_status)" "$(grep -v 'running with root privileges' "$work/lintian")"
fi
tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
desktop="$tree/usr/share/applications/voderave.desktop"
check "desktop-file-validate" desktop-file-validate "$desktop"
metainfo="$(ls "$tree"/usr/share/metainfo/*.metainfo.xml)"
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"

# The desktop entry offers the program for the file types its open dialogs take, no more: each
# extension of the open filter that shared-mime-info knows maps to a listed type, and each listed
# type is one that an extension of the filter maps to.
mime_line="$(grep '^MimeType=' "$desktop" | cut -d= -f2)"
filters="$(grep -rl --include='*.cpp' --exclude-dir=tests --exclude-dir='build*' '所有支持的文件类型' "$root")"
exts="$(grep -ohE '\*\.[A-Za-z0-9]+' $filters | sed 's/^\*\.//' | tr 'A-Z' 'a-z' | sort -u)"
missing=""
reachable=""
for ext in $exts; do
  types="$(awk -F: -v g="*.$ext" 'tolower($3) == g {print $2}' /usr/share/mime/globs2 | sort -u)"
  [ -n "$types" ] || continue
  reachable+=" $types "
  found=0
  for t in $types; do [[ ";$mime_line" == *";$t;"* ]] && found=1; done
  ((found)) || missing+=" .$ext ($(echo $types))"
done
extra=""
IFS=';' read -ra listed <<<"$mime_line"
for t in "${listed[@]}"; do
  [[ "$(echo $reachable)" =~ (^| )"$t"( |$) ]] || extra+=" $t"
done
if [ -z "$filters" ]; then
  fail "desktop entry MimeType: the open filter's table was not found in the sources"
elif [ -n "$missing$extra" ]; then
  fail "desktop entry MimeType lists the types of the open filter" \
    "not listed:$missing; listed but no extension of the filter:$extra"
else
  ok "desktop entry MimeType lists the types of the $(wc -w <<<"$exts") extensions of the open filter"
fi
grep -qx 'Exec=voderave %F' "$desktop" && grep -qx 'Categories=AudioVideo;AudioVideoEditing;' "$desktop" &&
  ok "desktop entry Exec and Categories" || fail "desktop entry Exec and Categories" "$(cat "$desktop")"

# Depends names, by its Debian package, every library the loader opens at run time (found by the
# soname the programs ask for) and the Qt parts the windows need; nothing a build alone needs.
depends="$(dpkg-deb -f "$deb" Depends)"
needed=""
libdir="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
for so in libavcodec.so.59 libavformat.so.59 libavfilter.so.8 libavdevice.so.59 libswscale.so.6 \
  libswresample.so.4 libavutil.so.57 libSDL2-2.0.so.0 libgif.so.7 libQt6Widgets.so.6 \
  libQt6Network.so.6 libQt6DBus.so.6 libQt6Svg.so.6; do
  owner="$(dpkg -S "$libdir/$so" 2>/dev/null | head -n 1 | cut -d: -f1)"
  if [ -z "$owner" ]; then
    needed+=" $so(no package owns it here)"
  elif ! grep -qE "(^|[ ,|])$owner([ ,(|]|$)" <<<"$depends"; then
    needed+=" $owner($so)"
  fi
done
grep -q 'libavcodec59 | libavcodec-extra59' <<<"$depends" || needed+=" libavcodec59|libavcodec-extra59"
grep -q 'qt6-translations-l10n' <<<"$depends" || needed+=" qt6-translations-l10n"
grep -qE -- '-dev([ ,(]|$)' <<<"$depends" && needed+=" (a -dev package is listed)"
[ -z "$needed" ] && ok "Depends names the runtime packages" ||
  fail "Depends names the runtime packages" "missing:$needed; Depends: $depends"

# ---- Installing -------------------------------------------------------------------------------
if ! out="$(DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" 2>&1)"; then
  fail "apt-get install ./$(basename "$deb")" "$(tail -n 20 <<<"$out")"
  exit 1
fi
installed_by_us=1
ok "apt-get install ./$(basename "$deb")"
dpkg-query -L voderave >"$work/files"
missing=""
for f in /usr/bin/voderave /usr/bin/voderave-cli /usr/share/applications/voderave.desktop \
  /usr/share/icons/hicolor/scalable/apps/voderave.svg /usr/share/man/man1/voderave.1.gz \
  /usr/share/man/man1/voderave-cli.1.gz /usr/share/bash-completion/completions/voderave-cli \
  /usr/share/voderave/help/index.html /usr/share/voderave/sounds/cam.wav \
  /usr/share/doc/voderave/copyright; do
  { grep -qxF "$f" "$work/files" && [ -f "$f" ]; } || missing+=" $f"
done
skins_in_repo="$(ls "$root"/skins/*.sui | wc -l)"
skins_installed="$(ls /usr/share/voderave/skins/*.sui 2>/dev/null | wc -l)"
((skins_installed == skins_in_repo)) || missing+=" skins($skins_installed of $skins_in_repo)"
[ -z "$missing" ] && ok "installed files in place ($skins_installed skins)" ||
  fail "installed files in place" "missing:$missing"

# Manual pages: both render without a groff warning and describe what they name.
for page in voderave voderave-cli; do
  warnings="$(MANWIDTH=100 man --warnings -E UTF-8 -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  text="$(MANWIDTH=100 man -P cat "/usr/share/man/man1/$page.1.gz" 2>/dev/null)"
  if [ -n "$warnings" ] || ! grep -q '^NAME' <<<"$text"; then
    fail "man $page renders" "$warnings"
  else
    ok "man $page renders"
  fi
done
# Every option of `convert --help` is in the manual page and in the completion.
options="$(/usr/bin/voderave-cli convert --help | grep -oE '^ +--[a-z-]+' | tr -d ' ' | sort -u)"
manual="$(MANWIDTH=200 man -P cat /usr/share/man/man1/voderave-cli.1.gz 2>/dev/null)"
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source /usr/share/bash-completion/completions/voderave-cli
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _voderave_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
completion_options="$(complete_words voderave-cli convert --)"
undocumented=""
for o in $options; do
  [ "$o" = "--help" ] && continue
  grep -qF -- "$o" <<<"$manual" || undocumented+=" man:$o"
  grep -qxF -- "$o" <<<"$completion_options" || undocumented+=" completion:$o"
done
[ -n "$options" ] && [ -z "$undocumented" ] && ok "every convert option in the manual and completion" ||
  fail "every convert option in the manual and completion" "missing:$undocumented"
choices="$(/usr/bin/voderave-cli convert --help | sed -n 's/.*--if-exists [A-Z]*:{\([a-z,]*\)}.*/\1/p')"
completed="$(complete_words voderave-cli convert --if-exists '' | paste -sd, -)"
[ -n "$choices" ] && [ "$completed" = "$choices" ] && ok "bash completion: --if-exists $choices" ||
  fail "bash completion: --if-exists as the help lists" "help: $choices; completion: $completed"
codes="$(complete_words voderave-cli convert --format 52 | sort | tr '\n' ' ')"
commands="$(complete_words voderave-cli c | tr '\n' ' ')"
if [ "$codes" = "520 521 522 523 524 525 526 527 " ] && [ "$commands" = "convert " ]; then
  ok "bash completion: commands and format codes"
else
  fail "bash completion: commands and format codes" "codes after --format 52: $codes; after c: $commands"
fi

# ---- Running the installed programs -----------------------------------------------------------
sheet="$(cd "$work" && /usr/bin/voderave-cli formats 514 2>&1)"
[ $? -eq 0 ] && [[ "$sheet" == 514$'\t'*MP4* ]] && grep -q '^VE' <<<"$sheet" &&
  ok "/usr/bin/voderave-cli formats 514" || fail "/usr/bin/voderave-cli formats 514" "$sheet"

mkdir -p "$work/out"
convert_out="$(cd "$work/out" && /usr/bin/voderave-cli convert --format 514 "$build/media/h264_aac.mp4" 2>&1)"
probe="$(/usr/bin/voderave-cli probe "$work/out/h264_aac.mp4" 2>&1)"
if [ -f "$work/out/h264_aac.mp4" ] && grep -q 'Duration: 00:00:0[1-9]' <<<"$probe" &&
  grep -qi 'video' <<<"$probe" && grep -qi 'audio' <<<"$probe"; then
  ok "/usr/bin/voderave-cli convert --format 514 one file"
else
  fail "/usr/bin/voderave-cli convert --format 514 one file" "$convert_out
$probe"
fi

nodisplay="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/voderave 2>&1 >/dev/null)"
status=$?
if [ $status -eq 1 ] && [ "$(wc -l <<<"$nodisplay")" -eq 1 ] && [[ "$nodisplay" == voderave:*display* ]]; then
  ok "/usr/bin/voderave without a display: $nodisplay"
else
  fail "/usr/bin/voderave without a display: exit 1 and one line" "exit $status: $nodisplay"
fi

# The installed program finds its skins under /usr/share/voderave: a user whose saved skin is a
# theme file starts it (offscreen), and it opens that file there. The user is root here, whose
# settings must still go to the configuration folder: a file written into /usr/bin would outlive
# the package.
home="$work/home"
mkdir -p "$home/.config/voderave"
chmod 700 "$home"
printf '[skin]\nSetSkin=skin2\n' >"$home/.config/voderave/system.ini"
(cd "$home" && exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
  strace -f -qq -e trace=openat -o "$work/trace" /usr/bin/voderave >"$work/gui.log" 2>&1) &
gui=$!
skin_opened() { grep -q 'openat(.*"/usr/share/voderave/skins/msn.sui".*= [0-9]' "$work/trace" 2>/dev/null; }
settings_written() { grep -q '^OutPath=' "$home/.config/voderave/system.ini"; }
for ((i = 0; i < 150; i++)); do
  skin_opened && settings_written && break
  kill -0 $gui 2>/dev/null || break
  sleep 0.1
done
skin_opened && ok "/usr/bin/voderave opens its skin from /usr/share/voderave/skins" ||
  fail "/usr/bin/voderave opens its skin from /usr/share/voderave/skins" \
    "$(cat "$work/gui.log"; grep voderave "$work/trace" | tail -n 10)"
if settings_written && [ ! -e /usr/bin/system.ini ]; then
  ok "/usr/bin/voderave run by root keeps its settings in \$XDG_CONFIG_HOME/voderave"
else
  fail "/usr/bin/voderave run by root keeps its settings in \$XDG_CONFIG_HOME/voderave" \
    "$(ls -la /usr/bin/system.ini "$home/.config/voderave" 2>&1)"
fi
pkill -TERM -P $gui 2>/dev/null
kill -TERM $gui 2>/dev/null
wait $gui 2>/dev/null
for p in $(pgrep -x voderave); do
  [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$home" ] && kill -KILL "$p"
done

# ---- Removing ---------------------------------------------------------------------------------
if out="$(DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y voderave 2>&1)"; then
  installed_by_us=0
  left=""
  while read -r f; do
    [ -f "$f" ] || [ -L "$f" ] && left+=" $f"
  done <"$work/files"
  [ -e /usr/share/voderave ] && left+=" /usr/share/voderave"
  [ -e /usr/bin/system.ini ] && left+=" /usr/bin/system.ini"
  [ -z "$left" ] && ! dpkg-query -W -f='${Status}' voderave 2>/dev/null | grep -q 'ok installed' &&
    ok "apt-get remove --purge: no file of the package left" || fail "apt-get remove --purge" "left:$left"
else
  fail "apt-get remove --purge voderave" "$(tail -n 20 <<<"$out")"
fi
