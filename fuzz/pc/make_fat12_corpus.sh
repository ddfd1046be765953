#!/usr/bin/env bash
# Regenerates the seed corpus of fat12_mount: small volumes made by mkfs.fat
# and mformat with a few files and directories, trailing zero bytes dropped
# (the target pads the image with zeros again).
set -euo pipefail
out=$(cd "$(dirname "$0")/../corpus" && pwd)/fat12_mount
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
cd "$work"
mkdir -p "$out"
printf 'hello\r\n' > HELLO.TXT
head -c 3000 /dev/zero | tr '\0' 'q' > Q.TXT
mkfs.fat --invariant -C m360.img 360 >/dev/null
mcopy -i m360.img HELLO.TXT Q.TXT ::
mmd -i m360.img ::/SUB ::/SUB/DEEP
mcopy -i m360.img HELLO.TXT ::/SUB/DEEP
mkfs.fat --invariant -C m720.img 720 >/dev/null
mmd -i m720.img ::/A ::/B
mcopy -i m720.img Q.TXT ::/A
mformat -C -N 12345678 -f 1200 -v SEED -i f1200.img ::
mcopy -i f1200.img HELLO.TXT ::
mformat -C -N 12345678 -f 1440 -i f1440.img ::
for i in $(seq 1 20); do mcopy -i f1440.img HELLO.TXT "::/SUB$i.TXT"; done
mmd -i f1440.img ::/DIR
for i in $(seq 1 20); do mcopy -i f1440.img HELLO.TXT "::/DIR/F$i.TXT"; done
for f in *.img; do
  python3 -c 'import sys; open(sys.argv[2], "wb").write(open(sys.argv[1], "rb").read().rstrip(b"\0"))' "$f" "$out/${f%.img}"
done
