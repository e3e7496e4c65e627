# Fails if any object file of the core holds a fused multiply-add: the
# results are those of separately rounded products and sums, and the
# variants compiled for AVX-512 (whose instruction set includes FMA) must
# not contract. Run by ctest: cmake -DOBJDUMP=... -DOBJECT_DIR=... -P this.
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
