# Compiles through ccache when it is installed and no launcher was chosen on the command line.
# The cache folder stays ccache's own (outside the source tree), so a fresh clone on the same machine
# finds the objects an earlier clone or worktree compiled:
#   - base_dir is this source tree, so ccache hashes paths inside it relative to the build folder and
#     the same source compiles to the same key wherever the tree was cloned;
#   - hash_dir off: the build folder's absolute path (only written into the debug information) does not
#     split the cache either;
#   - include_file_mtime/ctime: a freshly cloned tree has only new files, which must not stop caching.
if(NOT VELK_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
  return()
endif()
find_program(VELK_CCACHE_PROGRAM ccache)
if(NOT VELK_CCACHE_PROGRAM)
  return()
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER
  ${CMAKE_COMMAND} -E env
  CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
  CCACHE_NOHASHDIR=1
  CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime
  ${VELK_CCACHE_PROGRAM})
