# Sourced by the project's scripts: installs missing dependencies and puts the
# pinned zig on PATH, with one zig cache for every run on this machine.
zig_bin_dir=$(scripts/setup | tail -n 1)
export PATH="$zig_bin_dir:$PATH"
export ZIG_GLOBAL_CACHE_DIR="${ZIG_GLOBAL_CACHE_DIR:-$(dirname "$zig_bin_dir")/../zig-cache}"
