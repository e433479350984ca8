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
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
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
    "$top"/engines/unzip/{archive_reader,entry_decoder,indexed_inflate,inflate_stream}.cpp \
    "$top"/engines/common/*.cpp "$top"/engines/common/decoders/*.cpp \
    -o "$out" -ldeflate -lz -lbz2 -llzma -lzstd $(pkg-config --libs nettle) -ldl -lpthread "${isal_flags[@]}"
}
