# Checks the machine code of the core (run by ctest:
# cmake -DOBJDUMP=... -DNM=... -DOBJECT_DIR=... -P this):
# - no object file holds a fused multiply-add: the results are those of
#   separately rounded products and sums, and the variants compiled for
#   AVX-512 (whose instruction set includes FMA) must not contract;
# - a kernel variant's object defines no symbol the linker could share
#   with other files but its table: a function of its own compiled for
#   AVX-512 and merged with a baseline copy could run on any processor.
file(GLOB_RECURSE objects "${OBJECT_DIR}/*.o")
if(NOT objects)
  message(FATAL_ERROR "no object files under ${OBJECT_DIR}")
endif()
set(fused "")
foreach(object IN LISTS objects)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}" OUTPUT_VARIABLE listing
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  # x86: vfmadd, vfmsub, vfnmadd, vfnmsub (and their addsub forms);
  # AArch64: fmadd, fmsub, fnmadd, fnmsub, fmla, fmls.
  string(REGEX MATCHALL "[ \t](v?fn?m(add|sub)[a-z0-9]*|vfmaddsub[a-z0-9]*|vfmsubadd[a-z0-9]*|fml[as])[ \t]"
         hits "${listing}")
  if(hits)
    list(LENGTH hits count)
    list(GET hits 0 first)
    string(STRIP "${first}" first)
    string(APPEND fused "\n  ${object}: ${count} fused instructions, the first ${first}")
  endif()
endforeach()
if(fused)
  message(FATAL_ERROR "fused multiply-add in the core:${fused}")
endif()
list(LENGTH objects count)
message(STATUS "no fused multiply-add in ${count} object files")

file(GLOB_RECURSE variants "${OBJECT_DIR}/*kernels_*.cc.o")
foreach(object IN LISTS variants)
  # Defined code with external or weak linkage, demangled (data such as
  # the sanitizers' markers of globals is not run, so it cannot matter).
  execute_process(COMMAND "${NM}" -C --defined-only --extern-only "${object}" OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [TWi] [^\n]*" code "${symbols}")
  list(FILTER code EXCLUDE REGEX "curvalo::circle_fit::portable_kernels_of_eight_lanes\\(\\)")
  list(JOIN code "\n" shared)
  if(shared)
    message(FATAL_ERROR "${object} defines symbols other files could share:\n${shared}")
  endif()
endforeach()
list(LENGTH variants count)
message(STATUS "${count} kernel variants define their tables and nothing else")
