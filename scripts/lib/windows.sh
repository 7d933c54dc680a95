# Sourced by the Windows scripts.

# A build folder configured against another dependency prefix (the script that builds them has
# changed since) keeps that prefix's paths in its cache, even after the prefix setting itself
# was given anew: its configuration starts afresh.
forget_other_prefix() {
  local dir=$1 prefix=$2
  [[ -f $dir/CMakeCache.txt ]] || return 0
  if grep -o '/windows-deps-[a-z0-9_]*-[0-9a-f]*' "$dir/CMakeCache.txt" |
      grep -qvx "/${prefix##*/}"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
}
