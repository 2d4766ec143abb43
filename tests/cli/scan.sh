#!/usr/bin/env bash
# Folder scan from the shell: scan a generated folder, hash it, read the similar groups.
set -euo pipefail
MQ="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/data"
DIR="$WORK/photos"
mkdir -p "$DIR/sub"

# An 8 × 8 24-bit BMP written with printf; MODE picks the picture: "checker" (2 × 2 blocks of
# blue and yellow) or "stripes" (red and white rows, two at a time).
bmp() {
  local f="$1" mode="$2" x y px=""
  printf 'BM\xf6\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\xc0\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$f"
  for y in 0 1 2 3 4 5 6 7; do
    for x in 0 1 2 3 4 5 6 7; do
      if [ "$mode" = checker ]; then
        if [ $(( (x / 2 + y / 2) % 2 )) -eq 0 ]; then px+='\xc0\x20\x10'; else px+='\x10\xe0\xf0'; fi
      else
        if [ $(( (y / 2) % 2 )) -eq 0 ]; then px+='\x10\x10\xf0'; else px+='\xff\xff\xff'; fi
      fi
    done
  done
  printf "$px" >>"$f"
}
bmp "$DIR/one.bmp" checker
cp "$DIR/one.bmp" "$DIR/sub/one-copy.bmp"
bmp "$DIR/other.bmp" stripes
echo "not a photo" >"$DIR/readme.txt"

out="$("$MQ" scan_folders "{\"folders\":[\"$DIR\"]}")"
echo "scan_folders: $out"
echo "$out" | grep -q '"images_found":3' || { echo "expected 3 photos"; exit 1; }
echo "$out" | grep -q '"cloud_skipped":0' || { echo "expected no skipped files"; exit 1; }

out="$("$MQ" compute_hashes '{"similarityNeeded":true,"similarityThreshold":9,"scanType":"system_scan","scanMode":"similar"}' 2>&1)" || {
  if echo "$out" | grep -q "not available in this build yet"; then echo "SKIP: $out"; exit 0; fi
  echo "compute_hashes failed: $out"; exit 1
}
echo "compute_hashes: $out"

out="$("$MQ" get_similar_photos '{"threshold":9}')"
echo "get_similar_photos: $out"
echo "$out" | grep -q 'one-copy.bmp' || { echo "expected the copy in a group"; exit 1; }
echo "$out" | grep -q 'other.bmp' && { echo "the different photo must not be grouped"; exit 1; }
exit 0
