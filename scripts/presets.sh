# Sourced by build.sh and test.sh: the build folder of a preset of
# CMakePresets.json, or $KG_BUILD_DIR when set.
kg_build_dir() {   # kg_build_dir <root> <preset>
  if [ -n "${KG_BUILD_DIR:-}" ]; then echo "$KG_BUILD_DIR"; return; fi
  case $2 in
    default|ci) echo "$1/build" ;;
    asan-ubsan) echo "$1/build-asan" ;;
    tsan) echo "$1/build-tsan" ;;
    *) echo "presets: preset desconocido '$2' (default, ci, asan-ubsan, tsan)" >&2; return 1 ;;
  esac
}
