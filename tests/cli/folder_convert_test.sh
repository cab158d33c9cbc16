#!/usr/bin/env bash
# voderave-cli convert --recursive: a tree with nested folders, upper-case extensions, a file that
# is no media, hidden folders and a link loop converts in path order into the same tree under the
# output folder; --from-list and --shard take folders too.
# Usage: folder_convert_test.sh CLI MEDIA_DIR
source "$(dirname "$0")/script_checks.sh"

card="$work/card"
mkdir -p "$card/A/B" "$card/.hidden" "$work/music" "$work/empty"
cp "$media/mpeg4_mp3.avi" "$card/clip.avi"
cp "$media/tone44k.mp3" "$card/A/B/TONE.MP3"
echo "not a video" >"$card/A/B/broken.mp4"
echo "notes" >"$card/A/notes.txt"
cp "$media/tone48k.wav" "$card/.hidden/secret.wav"
ln -s .. "$card/A/loop"
cp "$media/tone48k.wav" "$work/music/song.wav"
cp "$media/tone48k.wav" "$work/plain.wav"

cd "$work"
"$cli" convert --recursive card music/ plain.wav --format 527 --output-dir out >"$work/log" 2>"$work/err"
rc=$?
[ "$rc" = 1 ] && ok "a tree with a broken file exits 1" || fail "exit $rc, expected 1" "$work/log" "$work/err"
grep -v '^\[' "$work/log" >"$work/done"
cat >"$work/expected" <<EOF
card/A/B/TONE.MP3 -> $work/out/card/A/B/TONE.wav  完成
card/clip.avi -> $work/out/card/clip.wav  完成
music/song.wav -> $work/out/music/song.wav  完成
plain.wav -> $work/out/plain.wav  完成
EOF
diff "$work/expected" "$work/done" >"$work/diff" && ok "path order, mirrored outputs" || fail "finished lines" "$work/diff"
[ "$(grep -c "card/A/B/broken.mp4: 无法识别的音频或视频文件" "$work/err")" = 1 ] && ok "the broken file is reported once" ||
  fail "the broken file is reported once" "$work/err"
(cd out && find . -print | LC_ALL=C sort) >"$work/tree"
cat >"$work/expected" <<EOF
.
./card
./card/A
./card/A/B
./card/A/B/TONE.wav
./card/clip.wav
./music
./music/song.wav
./plain.wav
EOF
diff "$work/expected" "$work/tree" >"$work/diff" && ok "no folder for hidden, looped or failed files" || fail "output tree" "$work/diff"

# One folder with one file is still a tree; a folder without media converts nothing.
"$cli" convert --recursive music --format 527 --output-dir one >"$work/log" 2>&1
[ -s one/music/song.wav ] && ok "one file found under a folder is mirrored" || fail "one file under a folder" "$work/log"
"$cli" convert --recursive empty --format 527 --output-dir none >"$work/log" 2>&1
rc=$?
[ "$rc" = 0 ] && grep -qF "no media files under empty" "$work/log" && [ ! -e none ] &&
  ok "an empty folder converts nothing" || fail "empty folder (rc $rc)" "$work/log"
"$cli" convert card --format 527 --output-dir flat >"$work/log" 2>&1
rc=$?
[ "$rc" = 1 ] && grep -qF "is a folder, not a file" "$work/log" && ok "without --recursive a folder is refused" ||
  fail "folder without --recursive (rc $rc)" "$work/log"

# A link leading out of the tree is named and not followed, unless --follow-links; a folder
# that cannot be listed makes the run end with an error after the rest converted.
mkdir -p "$work/elsewhere" "$work/linked"
cp "$media/tone48k.wav" "$work/elsewhere/far.wav"
cp "$media/tone48k.wav" "$work/linked/near.wav"
ln -s ../elsewhere "$work/linked/away"
"$cli" convert --recursive linked --format 527 --output-dir inside >"$work/log" 2>"$work/err"
rc=$?
[ "$rc" = 0 ] && [ -s inside/linked/near.wav ] && [ ! -e inside/linked/away ] &&
  grep -qF "not followed, leads out of the folder" "$work/err" &&
  ok "a link out of the tree is not followed" || fail "link out of the tree (rc $rc)" "$work/log" "$work/err"
"$cli" convert --recursive --follow-links linked --format 527 --output-dir outside >"$work/log" 2>&1
[ -s outside/linked/away/far.wav ] && ok "--follow-links follows it" || fail "--follow-links" "$work/log"
if [ "$(id -u)" != 0 ]; then
  mkdir -p "$work/locked/shut"
  cp "$media/tone48k.wav" "$work/locked/open.wav"
  chmod 000 "$work/locked/shut"
  "$cli" convert --recursive locked --format 527 --output-dir lockedout >"$work/log" 2>&1
  rc=$?
  chmod 755 "$work/locked/shut"
  [ "$rc" = 1 ] && [ -s lockedout/locked/open.wav ] && grep -qF "cannot read the folder" "$work/log" &&
    ok "an unreadable folder exits 1 after the rest converted" || fail "unreadable folder (rc $rc)" "$work/log"
else
  echo "skip: an unreadable folder (root reads every folder)"
fi

# Folders in a list, shared by two shards: every file once, each in its mirrored place.
printf '%s\n' "$card" "$work/music" >"$work/list"
for shard in 0 1; do
  "$cli" convert --recursive --from-list "$work/list" --shard "$shard/2" --format 527 --output-dir shards \
    >"$work/log$shard" 2>"$work/err$shard"
done
(cd shards && find . -type f | LC_ALL=C sort) >"$work/tree"
printf '%s\n' ./card/A/B/TONE.wav ./card/clip.wav ./music/song.wav >"$work/expected"
diff "$work/expected" "$work/tree" >"$work/diff" && ok "--from-list folders shared by --shard" ||
  fail "shards" "$work/diff" "$work/log0" "$work/log1"
[ "$(cat "$work/log0" "$work/log1" | grep -c ' -> ')" = 3 ] && ok "no file converted by both shards" ||
  fail "shards converted a file twice" "$work/log0" "$work/log1"

finish
