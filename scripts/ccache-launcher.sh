# Sourced by the scripts that build: when ccache is installed, compile through it, so a build
# of the same sources in another tree (a fresh copy of the repository) reuses the objects.
# Sets cmake_launcher (CMake arguments, empty without ccache). Paths below CCACHE_BASEDIR
# are hashed relative to the build directory; the default is the repository, which holds
# build/ and everything built there.
cmake_launcher=()
if command -v ccache >/dev/null 2>&1; then
  cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
