# Builds Windows x64 executables with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
# The windows presets load it behind Qt's own toolchain file; alone, it builds
# what needs no Qt, into a folder of its own:
#   cmake -S . -B build/windows-noqt -G Ninja -DPELNAX_BUILD_GUI=OFF \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELNAX_MINGW x86_64-w64-mingw32)
# The posix thread model: its C++ library has std::thread and std::mutex.
set(CMAKE_C_COMPILER ${PELNAX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELNAX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PELNAX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELNAX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

