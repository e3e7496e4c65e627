# The stock interpreter is not instrumented, so a sanitized extension runs
# only with the sanitizer runtime preloaded: the one of the compiler that
# built it (GCC's libasan and Clang's libclang_rt.asan are not
# interchangeable), and the C++ runtime whose throw the sanitizer must find.
# Their paths go to `sanitizer-preload` in the build folder, for LD_PRELOAD.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_curvalo_asan_runtime "libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so")
else()
  set(_curvalo_asan_runtime "libasan.so")
endif()
set(_curvalo_preload "")
foreach(_curvalo_library IN ITEMS ${_curvalo_asan_runtime} libstdc++.so)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_curvalo_library}
                  OUTPUT_VARIABLE _curvalo_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The compiler echoes the bare name when it does not know the file.
  if(NOT IS_ABSOLUTE "${_curvalo_path}" OR NOT EXISTS "${_curvalo_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${_curvalo_library}: "
                        "install its sanitizer runtime or build without CURVALO_SANITIZE")
  endif()
  string(APPEND _curvalo_preload " ${_curvalo_path}")
endforeach()
string(STRIP "${_curvalo_preload}" _curvalo_preload)
file(WRITE "${CMAKE_BINARY_DIR}/sanitizer-preload" "${_curvalo_preload}\n")
message(STATUS "Sanitizer runtime to preload: ${_curvalo_preload}")
