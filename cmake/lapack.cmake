# Finds the LAPACK the core links against and defines the target
# curvalo::lapack. By default OpenBLAS comes from the PyPI package
# scipy-openblas32 (32-bit integers, symbols prefixed scipy_), which the
# extension then loads from beside itself at run time; CURVALO_SYSTEM_LAPACK
# builds against a LAPACK of the system instead.

option(CURVALO_SYSTEM_LAPACK
       "Link a system LAPACK (found by FindLAPACK, honouring BLA_VENDOR) instead of scipy-openblas32" OFF)

add_library(curvalo_lapack INTERFACE)
add_library(curvalo::lapack ALIAS curvalo_lapack)

if(CURVALO_SYSTEM_LAPACK)
  # lapack.h declares INTEGER as a 32-bit int: a library built with 64-bit
  # integers would link and then read garbage from every integer argument.
  if(DEFINED BLA_SIZEOF_INTEGER AND NOT BLA_SIZEOF_INTEGER STREQUAL "4")
    message(FATAL_ERROR
            "curvalo calls LAPACK with 32-bit integers; BLA_SIZEOF_INTEGER=${BLA_SIZEOF_INTEGER} "
            "asks for another interface. Configure with BLA_SIZEOF_INTEGER=4 or leave it unset.")
  endif()
  set(BLA_SIZEOF_INTEGER 4)
  # The vendor is the packager's choice; without one we keep the OpenBLAS
  # whose results the tests record.
  if(NOT DEFINED BLA_VENDOR AND NOT DEFINED ENV{BLA_VENDOR})
    set(BLA_VENDOR OpenBLAS)
  endif()
  find_package(LAPACK QUIET)
  if(NOT LAPACK_FOUND)
    message(FATAL_ERROR
            "No LAPACK with 32-bit integers found (BLA_VENDOR=${BLA_VENDOR}). Install one, "
            "for example Debian's libopenblas-dev or liblapack-dev, or configure without "
            "CURVALO_SYSTEM_LAPACK to use the scipy-openblas32 package from PyPI.")
  endif()
  target_link_libraries(curvalo_lapack INTERFACE LAPACK::LAPACK)
  set(CURVALO_LAPACK_PREFIX "")
  set(CURVALO_LAPACK_LIBRARIES "${LAPACK_LIBRARIES}")
else()
  # A cross build names the package's lib folder itself: the package loads
  # its library when imported, which this machine's interpreter cannot do
  # for another processor.
  set(CURVALO_OPENBLAS_DIR "" CACHE PATH "lib folder of scipy-openblas32 (default: asked of the Python found)")
  if(NOT CURVALO_OPENBLAS_DIR)
    find_package(Python 3.10 REQUIRED COMPONENTS Interpreter)
    execute_process(
      COMMAND "${Python_EXECUTABLE}" -c "import scipy_openblas32 as m; print(m.get_lib_dir(), end='')"
      OUTPUT_VARIABLE CURVALO_OPENBLAS_DIR
      ERROR_VARIABLE _curvalo_openblas_error
      RESULT_VARIABLE _curvalo_openblas_status)
    if(NOT _curvalo_openblas_status EQUAL 0)
      message(FATAL_ERROR
              "LAPACK not found: curvalo takes OpenBLAS from the PyPI package scipy-openblas32, "
              "which ${Python_EXECUTABLE} cannot import. Install it with\n"
              "  ${Python_EXECUTABLE} -m pip install scipy-openblas32\n"
              "(pip does so by itself when it builds curvalo), or configure with "
              "-DCURVALO_SYSTEM_LAPACK=ON to use a system LAPACK.")
    endif()
  endif()
  find_library(CURVALO_OPENBLAS_LIBRARY NAMES scipy_openblas PATHS "${CURVALO_OPENBLAS_DIR}"
               NO_DEFAULT_PATH NO_CACHE REQUIRED)
  target_link_libraries(curvalo_lapack INTERFACE "${CURVALO_OPENBLAS_LIBRARY}")
  set(CURVALO_LAPACK_PREFIX "scipy_")
  set(CURVALO_LAPACK_LIBRARIES "${CURVALO_OPENBLAS_LIBRARY}")
  # Where the extension finds the library once installed: the package sits
  # beside it in the same site-packages.
  set(CURVALO_LAPACK_RPATH "$ORIGIN/scipy_openblas32/lib")
endif()
message(STATUS "LAPACK: ${CURVALO_LAPACK_LIBRARIES}")

# lapack.h names each routine with this prefix.
target_compile_definitions(curvalo_lapack INTERFACE "CURVALO_LAPACK_PREFIX=${CURVALO_LAPACK_PREFIX}")

# Checks the integer width by running ILAVER, which writes three INTEGERs:
# a 64-bit library writes eight bytes for each, over the guard words.
if(NOT CMAKE_CROSSCOMPILING)
  get_target_property(_curvalo_lapack_libs curvalo_lapack INTERFACE_LINK_LIBRARIES)
  set(_curvalo_probe_rpath "")
  foreach(_curvalo_lib IN LISTS CURVALO_LAPACK_LIBRARIES)
    if(IS_ABSOLUTE "${_curvalo_lib}")
      get_filename_component(_curvalo_dir "${_curvalo_lib}" DIRECTORY)
      list(APPEND _curvalo_probe_rpath "-Wl,-rpath,${_curvalo_dir}")
    endif()
  endforeach()
  try_run(_curvalo_probe_run _curvalo_probe_built "${CMAKE_BINARY_DIR}/lapack_integer_probe"
          "${CMAKE_CURRENT_LIST_DIR}/lapack_integer_probe.c"
          COMPILE_DEFINITIONS "-DLAPACK_PREFIX=${CURVALO_LAPACK_PREFIX}"
          LINK_LIBRARIES ${_curvalo_lapack_libs}
          LINK_OPTIONS ${_curvalo_probe_rpath}
          COMPILE_OUTPUT_VARIABLE _curvalo_probe_compile
          RUN_OUTPUT_VARIABLE _curvalo_probe_output)
  if(NOT _curvalo_probe_built)
    message(FATAL_ERROR "Cannot link LAPACK's ilaver_ from ${CURVALO_LAPACK_LIBRARIES}:\n${_curvalo_probe_compile}")
  elseif(_curvalo_probe_run EQUAL 1)
    message(FATAL_ERROR
            "${CURVALO_LAPACK_LIBRARIES} uses 64-bit LAPACK integers (ILP64); curvalo needs a "
            "library with 32-bit integers (LP64). ${_curvalo_probe_output}")
  elseif(NOT _curvalo_probe_run EQUAL 0)
    message(FATAL_ERROR "Cannot run a program linked with ${CURVALO_LAPACK_LIBRARIES}: ${_curvalo_probe_output}")
  endif()
  message(STATUS "LAPACK integers: 32-bit (${_curvalo_probe_output})")
endif()
