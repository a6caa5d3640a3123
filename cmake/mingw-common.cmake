# Shared part of the mingw-w64 toolchains: posix-thread compilers (std::thread), static runtime,
# and Wine as the emulator that CTest runs the Windows test programs under.
set(CMAKE_C_COMPILER   ${QORVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${QORVA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QORVA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Anything less than a fully static link leaves a dependency on libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
