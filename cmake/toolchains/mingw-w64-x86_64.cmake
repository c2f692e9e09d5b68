# Cross build for 64-bit Windows with mingw-w64 (posix thread model, which
# has std::thread and std::mutex). Used by the `windows` preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEVRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEVRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEVRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEVRA_MINGW_TRIPLET}-windres)

# Look for libraries and headers only in the cross sysroot: the host's
# /usr/include holds glibc headers that must never reach this compiler.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEVRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under wine (ctest, test discovery).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run.sh)
