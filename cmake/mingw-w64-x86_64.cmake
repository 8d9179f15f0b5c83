# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain. The posix thread model is
# the one that has std::thread and std::mutex, which Qt needs. Used by scripts/build-windows-deps
# for the Windows libraries and by the windows preset for the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and from the prefix of the Windows libraries
# (given in CMAKE_PREFIX_PATH), never from the host's /usr; programs (moc, rcc) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
foreach(_mingw_prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_mingw_prefix}")
endforeach()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
