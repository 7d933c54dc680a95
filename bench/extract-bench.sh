#!/bin/sh
# Extraction benchmark: lanternfly-bench extract against bsdtar -xf, and the volume join
# against cat. Usage: bench/extract-bench.sh BUILD_DIR [ROUNDS]
# Everything is made in a fresh folder under /dev/shm (about 6 GB at the peak) and deleted.
set -eu
BUILD=$1
ROUNDS=${2:-3}
BENCH=$BUILD/bench/lanternfly-bench
command -v bsdtar >/dev/null || { echo "bsdtar is missing (apt-get install libarchive-tools)"; exit 2; }
WORK=$(mktemp -d /dev/shm/lf-extract-bench.XXXXXX)
# Some virtual machines hand memory freed in the guest back to the host at once; the next first
# touch of such a page is a fault on the host, billed to the guest as system time of whoever
# writes there (up to 3 s more for the same extraction). Where the guest kernel lets root hold
# freed pages back for a while, the benchmark does so, and restores the setting at the end.
HOLD=/sys/module/page_reporting/parameters/min_free_ms
HELD=
if [ -w "$HOLD" ] && HELD=$(cat "$HOLD") && echo 60000 > "$HOLD" 2>/dev/null; then
  echo "freed memory held back from the host while measuring ($HOLD: $HELD -> 60000)"
else
  HELD=
fi
trap 'rm -rf "$WORK"; [ -z "$HELD" ] || echo "$HELD" > "$HOLD"' EXIT
trap 'exit 130' INT TERM
cd "$WORK"

# Mixed content: text, low-entropy binary (few distinct bytes) and random entries.
python3 - <<'EOF'
import os, random
random.seed(7)
os.makedirs("mixed/text"); os.makedirs("mixed/bin"); os.makedirs("mixed/rand")
words = [("word%d" % i).encode() for i in range(5000)]
for i in range(30):  # 30 x 20 MiB of text
    with open("mixed/text/t%02d.txt" % i, "wb") as f:
        left = 20 << 20
        while left > 0:
            line = b" ".join(random.choice(words) for _ in range(12)) + b"\n"
            line = line * 64
            f.write(line[:left]); left -= len(line[:left])
for i in range(25):  # 25 x 20 MiB of low-entropy binary
    with open("mixed/bin/b%02d.dat" % i, "wb") as f:
        f.write(bytes(random.choice(b"\0\0\0\1\2\377") for _ in range(1 << 16)) * 320)
for i in range(35):  # 35 x 20 MiB of random bytes
    with open("mixed/rand/r%02d.bin" % i, "wb") as f:
        f.write(os.urandom(20 << 20))
os.makedirs("small")
for i in range(2000):  # 2000 small files of 1 to 8 KiB
    with open("small/s%04d.txt" % i, "wb") as f:
        f.write((b"small file %d\n" % i) * random.randint(80, 600))
EOF
(cd mixed && zip -qr ../mixed.zip .)
(cd small && zip -qr ../small.zip .)
(cd mixed/rand && zip -qr0 ../../join.zip .)
split -b 300M -d -a 3 --numeric-suffixes=1 join.zip join.zip.
rm -rf mixed small
ls -l mixed.zip small.zip join.zip join.zip.*

# Each timed run starts right after 2 GiB of tmpfs pages were touched and freed, so both tools
# write into pages that are already the guest's.
warm() { fallocate -l 2G warm.tmp && rm -f warm.tmp; }

run() {  # label, command...
  label=$1; shift
  warm
  /usr/bin/time -f "$label %e s wall, %U s user, %S s sys, %M KiB max resident" "$@" 2>&1 >/dev/null |
    tail -1 | tee -a times.txt
}

median() {  # label: the median wall time of its runs
  grep "^$1 " times.txt | awk '{print $3}' | sort -n |
    awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'
}

manifest() { (cd "$1" && find . -type f | sort | xargs -d '\n' md5sum); }

# Each tool extracts into an empty folder with nothing else extracted beside it (the other's
# tree is reduced to a manifest first), and the order alternates between rounds.
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  for zip in mixed small; do
    for tool in $( [ $((round % 2)) = 1 ] && echo "bsdtar lanternfly" || echo "lanternfly bsdtar"); do
      rm -rf out && mkdir out
      if [ $tool = bsdtar ]; then
        sync; run "$zip bsdtar" bsdtar -xf "$zip.zip" -C out
      else
        ln "$zip.zip" out/ && sync  # a link: no copy to pay for, deleting it leaves the original
        run "$zip lanternfly" "$BENCH" extract "out/$zip.zip"
      fi
      manifest out > "$tool.manifest"
    done
    cmp -s bsdtar.manifest lanternfly.manifest && echo "$zip: trees equal" || echo "$zip: TREES DIFFER"
    rm -rf out
  done
  # Join: cat of the three volumes, against the join phase of the extraction thread.
  rm -rf j && mkdir j && sync
  run "join cat" sh -c 'cat join.zip.001 join.zip.002 join.zip.003 > j/cat.zip'
  rm -f j/cat.zip
  cp join.zip.001 join.zip.002 join.zip.003 j/ && sync
  "$BENCH" extract j/join.zip.001 | sed "s/^/join lanternfly: /"
  rm -rf j
done
for zip in mixed small; do
  b=$(median "$zip bsdtar")
  l=$(median "$zip lanternfly")
  echo "$zip, median wall time: bsdtar $b s, lanternfly $l s, ratio $(awk -v l="$l" -v b="$b" 'BEGIN {printf "%.2f", l / b}')"
done
