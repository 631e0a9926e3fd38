#!/bin/bash
# Runs two builds of varnoq-import over the same inputs and says whether they
# write the same bytes: every .mdb file (with the clock held still, so the
# creation dates match), and the stdout, stderr and exit status of imports,
# listings and refusals. For a change meant to leave the output as it was.
#
# Usage: tools/same_output.sh OLD_VARNOQ_IMPORT NEW_VARNOQ_IMPORT [FOLDER]...
# Needs faketime. Besides the FOLDERs given, it uses txtData, the import fuzz
# seeds and a generated folder of every type and a larger file.
set -u
old=$(realpath "$1") new=$(realpath "$2")
shift 2
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v faketime >/dev/null || { echo "same_output: needs faketime" >&2; exit 2; }

folders=("$repo/txtData" "$@")
# The fuzz seeds: a piece-size byte, then a schema.ini, a line "%%" and t.csv.
for seed in "$repo"/tests/fuzz/corpus/import/*; do
  dir="$work/in/seed-$(basename "$seed")"
  mkdir -p "$dir"
  python3 - "$seed" "$dir" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()[1:]
split = data.find(b'\n%%\n')
if split >= 0:
    open(sys.argv[2] + '/schema.ini', 'wb').write(data[:split + 1])
    data = data[split + 4:]
open(sys.argv[2] + '/t.csv', 'wb').write(data)
PY
  folders+=("$dir")
done
# Every type the driver guesses, code-page and Unicode text, memos, and a
# file large enough to be read in parts.
mkdir -p "$work/in/types"
python3 - "$work/in/types" <<'PY'
import sys, random
out = sys.argv[1]
random.seed(7)
with open(out + '/types.csv', 'w', encoding='utf-8', newline='') as f:
    f.write('id,amount,ratio,flag,day,stamp,clock,name,note,big\n')
    for i in range(1, 3001):
        note = ('long "quoted" text, ' * (i % 40)) if i % 5 == 0 else 'ä€ü ' + str(i)
        f.write(f'{i},{i * 3.25:.2f},{i / 7:.6f},{"true" if i % 2 else "false"},'
                f'{1 + i % 12}/{1 + i % 28}/19{i % 100:02d},2024-{1 + i % 12:02d}-{1 + i % 28:02d} {i % 24}:{i % 60:02d}:05,'
                f'{1 + i % 12}:{i % 60:02d} PM,"name, {i}","{note}",{i * 1000003}\n')
with open(out + '/latin.txt', 'wb') as f:
    f.write('a;b\n'.encode())
    for i in range(200):
        f.write(f'{i};caf\xe9 {i}\n'.encode('latin-1'))
with open(out + '/schema.ini', 'w') as f:
    f.write('[latin.txt]\nFormat=Delimited(;)\nCharacterSet=1252\n')
with open(out + '/big.csv', 'w') as f:
    f.write('k,v,w,d\n')
    for i in range(400000):
        f.write(f'{i},{random.random():.9f},word{i % 977},2020-01-{1 + i % 28:02d}\n')
PY
folders+=("$work/in/types")

run() {  # run BINARY TAG ARGS...: output files, then stdout/stderr/status
  local binary=$1 tag=$2
  shift 2
  (cd "$work" && faketime -f '2026-01-02 03:04:05' "$binary" "$@" >"$work/$tag.out" 2>"$work/$tag.err"
   echo $? >"$work/$tag.rc")
}
differ=0
compare() {  # compare NAME ARGS... ; ARGS may hold OUT for the output path
  local name=$1
  shift
  for side in old new; do
    local binary=${!side} args=()
    for arg in "$@"; do args+=("${arg//OUT/$work/$side.mdb}"); done
    rm -f "$work/$side.mdb"
    run "$binary" "$side" "${args[@]}"
  done
  for part in out err rc; do
    if ! cmp -s <(sed "s#$work/old#W#g" "$work/old.$part") <(sed "s#$work/new#W#g" "$work/new.$part"); then
      echo "DIFFER $name ($part)"; differ=1
    fi
  done
  if [ -e "$work/old.mdb" ] || [ -e "$work/new.mdb" ]; then
    cmp -s "$work/old.mdb" "$work/new.mdb" || { echo "DIFFER $name (mdb)"; differ=1; }
  fi
}
count=0
for folder in "${folders[@]}"; do
  label=$(basename "$folder")
  compare "$label import" -f -q "$folder" OUT
  compare "$label structure" -f -q --structure-only "$folder" OUT
  compare "$label list" --list "$folder"
  compare "$label json" --list --json "$folder"
  count=$((count + 4))
done
compare "missing folder" -f "$work/none" OUT
compare "output is a folder" -f "$repo/txtData" "$work"
compare "usage" --no-such-option
count=$((count + 3))
if [ $differ = 0 ]; then echo "same: $count runs over ${#folders[@]} folders"; fi
exit $differ
