#!/bin/bash
# The decode tool end to end: a PNG decoded to PAM carries exactly the pixels
# ImageMagick decodes, a JPEG decoded to PAM the pixels djpeg produces for
# the transposed file (decoding here transposes what the reference does), and
# an unknown file prints the library's message and exits with 1, and a JPEG
# the decoder refuses prints the library's message and the decoder's reason.
# usage: decode_tool_test.sh PATH/TO/vimora_decode
set -euo pipefail
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
convert -size 37x23 gradient:red-blue -alpha set -channel A -evaluate set 60% +channel PNG32:"$dir/a.png"
"$tool" "$dir/a.png" "$dir/a.pam" 21A0C00 > /dev/null
convert "$dir/a.png" -depth 8 rgba:"$dir/a.raw"
tail -c $((37 * 23 * 4)) "$dir/a.pam" | cmp - "$dir/a.raw"

convert -size 40x24 plasma:fractal -seed 7 -colorspace Gray "$dir/g.pgm"
cjpeg -grayscale "$dir/g.pgm" > "$dir/g.jpg"
"$tool" "$dir/g.jpg" "$dir/g.pam" > /dev/null
jpegtran -transpose "$dir/g.jpg" > "$dir/t.jpg"
djpeg -dct int -pnm "$dir/t.jpg" | convert - -transpose "$dir/ref.pgm"
cmp <(tail -c $((40 * 24)) "$dir/g.pam") <(tail -c $((40 * 24)) "$dir/ref.pgm")

printf 'not an image' > "$dir/x.bin"
set +e
message=$("$tool" "$dir/x.bin")
status=$?
set -e
[ "$status" -eq 1 ] && [ "$message" = "Unidentified image format" ]

# 12-bit samples: the precision byte of the frame header (after FFC0 and its
# length) says 12.
cp "$dir/g.jpg" "$dir/p12.jpg"
sof=$(LC_ALL=C grep -obUaP '\xff\xc0' "$dir/p12.jpg" | head -n 1 | cut -d: -f1)
printf '\x0c' | dd of="$dir/p12.jpg" bs=1 seek=$((sof + 4)) conv=notrunc status=none
set +e
message=$("$tool" "$dir/p12.jpg")
status=$?
set -e
[ "$status" -eq 1 ] && [ "$message" = "Image decoding failed: sample precision other than 8 bits" ]
echo ok
