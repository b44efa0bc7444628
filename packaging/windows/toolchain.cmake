# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix-threads flavour (std::thread
# and the C++ runtime's locks need it). Used for Qt itself and for the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TM60E_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TM60E_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM60E_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TM60E_MINGW}-windres)
# Libraries, headers and packages only from the target's root (and the prefixes the caller adds
# with -DCMAKE_FIND_ROOT_PATH); programs such as Qt's moc from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TM60E_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
