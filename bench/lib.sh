# Shared by the benchmark scripts (sourced, not run).

# best_of_three RESET CMD...: runs the shell function RESET, then CMD, three
# times and prints CMD's best wall time in seconds. A run that fails stops the
# benchmark: the time of a failed job would compare nothing.
best_of_three() {
  local reset=$1 best="" t0 t1
  shift
  for _ in 1 2 3; do
    "$reset"
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 ${best:-}" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best"
}

# median_of N RESET CMD...: like best_of_three, but N runs and their median:
# steadier than the best on a machine that other work shares.
median_of() {
  local n=$1 reset=$2 times=() t0 t1
  shift 2
  for ((i = 0; i < n; ++i)); do
    "$reset"
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    times+=("$(echo "$t0 $t1" | awk '{print $2-$1}')")
  done
  printf '%s\n' "${times[@]}" | median
}

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# host_setup TOP BUILD SCRATCH: the kivzip tool of BUILD with its engines and
# settings stores inside SCRATCH, the bench tree (bench/make_corpus.sh) and
# its archive by `zip -r -6`, made once; sets kivzip, tree and ref.
host_setup() {
  kivzip=$2/bin/kivzip
  [ -x "$kivzip" ] || { echo "no $kivzip: build the kivzip target first" >&2; exit 1; }
  mkdir -p "$3"
  "$1/bench/make_corpus.sh" "$3" >/dev/null
  export KIVZIP_SYSTEM_DIR="$3/system" KIVZIP_USER_STORE="$3/user.db" \
         KIVZIP_MACHINE_STORE="$3/machine.db"
  tree=$3/tree
  ref=$3/ref.zip
  [ -f "$ref" ] || (cd "$tree" && zip -q -r -6 "$ref" . -x .done)
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# size FILE: its size in bytes.
size() { stat -c %s "$1"; }

# build_unzip_driver TOP OUT: compiles bench/unzip/unzip_driver.cpp with the
# engine parts it reaches directly.
build_unzip_driver() {
  local top=$1 out=$2 isal_flags=()
  pkg-config --exists libisal && isal_flags=(-DKIVUNZIP_HAVE_ISAL=1 $(pkg-config --libs libisal))
  c++ -O2 -std=c++20 -I"$top" "$top/bench/unzip/unzip_driver.cpp" \
    "$top"/engines/unzip/{archive_reader,entry_decipher,entry_decoder,indexed_inflate,inflate_stream}.cpp \
    "$top"/engines/common/*.cpp "$top"/engines/common/decoders/*.cpp \
    -o "$out" -ldeflate -lz -lbz2 -llzma -lzstd $(pkg-config --libs nettle) -ldl -lpthread "${isal_flags[@]}"
}

# extraction_setup TOP BUILD SCRATCH: the engine of BUILD, the bench tree and
# the unzip driver, made once; sets engine, tree and driver.
extraction_setup() {
  engine=$2/engines/kivunzip.dll
  [ -f "$engine" ] || { echo "no engine at $engine: build the kivunzip target first" >&2; exit 1; }
  mkdir -p "$3"
  "$1/bench/make_corpus.sh" "$3" >/dev/null
  tree=$3/tree
  driver=$3/unzip_driver
  build_unzip_driver "$1" "$driver"
}

# extraction_table SCRATCH NAME...: for each SCRATCH/NAME.zip, checks once
# that the engine gives the tree back, then prints a row of the best of three
# for `7zz x` (with the options in the array seven_flags) and the engine, on
# all cores and on two (taskset -c 0,1), into an emptied folder each time.
extraction_table() {
  local scratch=$1 name archive pa oa p2 o2
  shift
  fresh_out() { rm -rf "$scratch/out" && mkdir -p "$scratch/out"; }
  best() { best_of_three fresh_out "$@"; rm -rf "$scratch/out"; }
  echo "tree: $(find "$tree" -type f ! -name .done | wc -l) files, $(du -sh --exclude=.done "$tree" | cut -f1); machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '| archive | size | 7zz x, all | kivunzip, all | speed-up | 7zz x, 2 cores | kivunzip, 2 cores | speed-up |\n'
  printf '|---|---|---|---|---|---|---|---|\n'
  for name in "$@"; do
    archive=$scratch/$name.zip
    fresh_out
    "$driver" extract "$engine" "$archive" "$scratch/out" >/dev/null 2>&1 ||
      { echo "extraction of $name failed" >&2; exit 1; }
    diff -r -x .done "$tree" "$scratch/out" >/dev/null || { echo "$name: extracted tree differs" >&2; exit 1; }
    pa=$(best 7zz x -y -bso0 -bsp0 "${seven_flags[@]}" -o"$scratch/out" "$archive")
    oa=$(best "$driver" extract "$engine" "$archive" "$scratch/out")
    p2=$(best taskset -c 0,1 7zz x -y -bso0 -bsp0 "${seven_flags[@]}" -o"$scratch/out" "$archive")
    o2=$(best taskset -c 0,1 "$driver" extract "$engine" "$archive" "$scratch/out")
    printf '| %s | %s MB | %.2f s | %.2f s | %sx | %.2f s | %.2f s | %sx |\n' "$name" \
      "$(awk -v b="$(size "$archive")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
      "$pa" "$oa" "$(ratio "$pa" "$oa")" "$p2" "$o2" "$(ratio "$p2" "$o2")"
  done
}
