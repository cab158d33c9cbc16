#!/usr/bin/env bash
# Writes a 720p file as another program writes it with its own defaults: 10 s of 1280x720 25 fps
# H.264 from GStreamer's x264 element, nothing set (its medium preset: three B-pictures between
# anchors, three reference pictures, 2 Mbit/s; and since the test source offers full chroma, the
# element takes it: High 4:4:4 pictures), with 48 kHz stereo AAC, in MP4. The engine benchmark
# converts it beside our own clip. Installs Debian's GStreamer tools and plugins when they are
# missing (a test-only dependency).
# Usage: tools/gst/x264defaults720p.sh OUTPUT.mp4   (an existing OUTPUT is kept)
set -euo pipefail
out="${1:?usage: x264defaults720p.sh OUTPUT.mp4}"
need=(x264enc voaacenc mp4mux videotestsrc audiotestsrc h264parse aacparse)
have_all() {
  command -v gst-launch-1.0 >/dev/null || return 1
  for element in "${need[@]}"; do gst-inspect-1.0 "$element" >/dev/null 2>&1 || return 1; done
}
if ! have_all; then
  echo "Installing GStreamer's tools and plugins" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends gstreamer1.0-tools \
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
    gstreamer1.0-plugins-ugly >&2
  have_all || { echo "x264defaults720p.sh: GStreamer lacks one of: ${need[*]}" >&2; exit 1; }
fi
[ -s "$out" ] && exit 0
mkdir -p "$(dirname "$out")"
tmp="$out.part.mp4"
# The test card sliding sideways, and a tone.
gst-launch-1.0 -q -e \
  videotestsrc num-buffers=250 pattern=smpte horizontal-speed=3 \
  ! video/x-raw,width=1280,height=720,framerate=25/1 ! x264enc ! h264parse ! queue ! mux. \
  audiotestsrc num-buffers=469 freq=440 samplesperbuffer=1024 \
  ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! voaacenc ! aacparse ! queue ! mux. \
  mp4mux name=mux ! filesink location="$tmp" >&2
mv "$tmp" "$out"
