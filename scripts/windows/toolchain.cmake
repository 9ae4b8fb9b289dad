# Cross-compiles for 64-bit Windows with MinGW-w64 (the POSIX-threads flavour,
# which gives std::thread and friends). The environment variable
# SHEAF_WINDOWS_DEPS names the prefix that scripts/windows/dependencies.sh filled.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DEFINED ENV{SHEAF_WINDOWS_DEPS})
  message(FATAL_ERROR "SHEAF_WINDOWS_DEPS must name the Windows dependency prefix")
endif()
set(CMAKE_FIND_ROOT_PATH $ENV{SHEAF_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross-built libraries only.
set(ENV{PKG_CONFIG_LIBDIR} $ENV{SHEAF_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# One file to copy: the C++ runtime and the thread library go inside the exe,
# and no symbol table comes along.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")

# What runs the built programs here.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
