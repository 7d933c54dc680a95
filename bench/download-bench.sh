#!/usr/bin/env bash
# Download benchmark: the download thread (lanternfly-bench download) against curl, both
# fetching from nginx on 127.0.0.1, in paired rounds of the same run.
#   bench/download-bench.sh BUILD_DIR [ROUNDS]
# Case "big": one 1 GiB file. Case "small": 2000 files of 10 KiB (curl fetches the list in one
# invocation; the benchmark sizes every file with HEAD first, then downloads them).
# Case "kept": the same downloads keeping a resume record (synced) and, for the big file,
# verifying its sha256; compared with the plain run and with sha256sum of the downloaded file.
# Everything lives in a fresh folder under LF_BENCH_DIR (default /dev/shm, where a sync costs
# nothing; give a folder on disk to measure the syncs) and is deleted at the end.
set -euo pipefail

BUILD=${1:?usage: download-bench.sh BUILD_DIR [ROUNDS]}
ROUNDS=${2:-3}
BENCH=$BUILD/bench/lanternfly-bench
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d "${LF_BENCH_DIR:-/dev/shm}/lf-bench.XXXXXX")
NGINX_PID=
. "$(dirname "$0")/lib/file-server.sh"
cleanup() {
  stop "$NGINX_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www/small" "$WORK/out"
head -c 1073741824 /dev/urandom > "$WORK/www/big.bin"
BIG_SHA=$(sha256sum "$WORK/www/big.bin" | cut -c1-64)
make_small_files "$WORK/www/small" 2000
start_nginx 64
BASE=http://127.0.0.1:$PORT

# measure NAME CMD...: wall, user+sys CPU and max resident KiB of one run into $WORK/NAME.time
measure() {
  local name=$1; shift
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/$name.time" "$@" > "$WORK/$name.log"
}
field() { awk -v f="$2" '{print $f}' "$WORK/$1.time"; }
cpu() { awk '{printf "%.3f", $2 + $3}' "$WORK/$1.time"; }

SMALL_URLS=()
for i in $(seq 0 1999); do SMALL_URLS+=("$BASE/small/f$i.bin"); done

echo "round case curl_s bench_s wall_ratio curl_cpu bench_cpu curl_rss_KiB bench_rss_KiB"
echo "(kept rows: plain_bench_s sha256sum_s kept_s kept/max(plain, sha256sum))"
for round in $(seq "$ROUNDS"); do
  measure curl_big curl -s -o "$WORK/out/big.bin" "$BASE/big.bin"
  measure bench_big "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" "$BASE/big.bin"
  cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "big: file differs"; exit 1; }
  echo "$round big $(field curl_big 1) $(field bench_big 1)" \
    "$(awk '{print $1}' "$WORK/bench_big.time" | awk -v c="$(field curl_big 1)" '{printf "%.3f", $1 / c}')" \
    "$(cpu curl_big) $(cpu bench_big) $(field curl_big 4) $(field bench_big 4)"

  /usr/bin/time -f "%e %U %S %M" -o "$WORK/sha_big.time" sha256sum "$WORK/out/big.bin" > /dev/null
  measure kept_big "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" \
    --record "$WORK/out/resumer.xml" --sha256 "$BIG_SHA" "$BASE/big.bin"
  cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "kept big: file differs"; exit 1; }
  echo "$round kept-big $(field bench_big 1) $(field sha_big 1) $(field kept_big 1)" \
    "$(awk -v p="$(field bench_big 1)" -v s="$(field sha_big 1)" -v k="$(field kept_big 1)" \
      'BEGIN { m = p > s ? p : s; printf "%.3f", k / m }')"

  measure curl_small curl -s --remote-name-all --output-dir "$WORK/out" "${SMALL_URLS[@]}"
  measure bench_small "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" "${SMALL_URLS[@]}"
  cmp -s "$WORK/out/f1999.bin" "$WORK/www/small/f1999.bin" || { echo "small: file differs"; exit 1; }
  echo "$round small $(field curl_small 1) $(field bench_small 1)" \
    "$(awk '{print $1}' "$WORK/bench_small.time" | awk -v c="$(field curl_small 1)" '{printf "%.3f", $1 / c}')" \
    "$(cpu curl_small) $(cpu bench_small) $(field curl_small 4) $(field bench_small 4)"
  measure kept_small "$BENCH" download --dir "$WORK/out" --probe "$BASE/small/f0.bin" \
    --record "$WORK/out/resumer.xml" "${SMALL_URLS[@]}"
  cmp -s "$WORK/out/f1999.bin" "$WORK/www/small/f1999.bin" || { echo "kept small: file differs"; exit 1; }
  echo "$round kept-small $(field bench_small 1) - $(field kept_small 1)" \
    "$(awk -v p="$(field bench_small 1)" -v k="$(field kept_small 1)" 'BEGIN { printf "%.3f", k / p }')"
done
echo "last bench output:"; cat "$WORK/bench_big.log" "$WORK/bench_small.log"
