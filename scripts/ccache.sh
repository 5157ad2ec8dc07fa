# Sourced by the build scripts, with $root set: compiles through ccache
# where it is installed, so that a build of sources already compiled (by
# another clone or build folder, or an earlier run) takes their objects
# from the cache. Paths are made relative to the clone, and the folder a
# compiler ran in is left out of the key, so that any clone's objects
# serve another's; only the debugging information's folder names differ.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
