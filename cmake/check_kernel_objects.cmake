# Checks the machine code of the core (run by ctest:
# cmake -DOBJDUMP=... -DNM=... -DOBJECT_DIR=<build>/CMakeFiles -P this):
# - no object file holds a fused multiply-add: the results are those of
#   separately rounded products and sums, and the variants compiled for
#   AVX-512 and SVE (whose instruction sets include FMA) must not contract;
# - a kernel variant's object defines no symbol the linker could share
#   with other files but its table: a function of its own compiled for
#   AVX-512 and merged with a baseline copy could run on any processor.
# The objects are the core library's and those of the SVE kernels, which
# are compiled once per vector length, each in a target of its own.
file(GLOB_RECURSE objects "${OBJECT_DIR}/curvalo_core.dir/*.o" "${OBJECT_DIR}/curvalo_kernels_*.dir/*.o")
if(NOT objects)
  message(FATAL_ERROR "no object files under ${OBJECT_DIR}")
endif()

# Every instruction that rounds a product and a sum once:
# x86: vfmadd, vfmsub, vfnmadd, vfnmsub, their addsub forms, FP16's vfcmadd;
# AArch64 scalar: fmadd, fmsub, fnmadd, fnmsub; NEON and SVE: fmla, fmls and
# their widening forms (fmlal, fmlslb, bfmlalb, ...), SVE's fnmla, fnmls,
# fmad, fmsb, fnmad, fnmsb, the matrix and complex forms (fmmla, bfmmla,
# fcmla), and the steps that fuse inside (ftmad, frecps, frsqrts).
set(fused_pattern
    "[ \t](v?fc?n?m(add|sub)[a-z0-9]*|b?fn?ml[as][a-z0-9]*|fn?m(ad|sb)|b?fmmla|fcmla|ftmad|frecps|frsqrts)[ \t]")
# The pattern itself, against the names it must find and their neighbours
# that round each operation (fnmul negates a product; fadda adds in order).
foreach(name vfmadd231pd vfnmsub132sd vfmaddsub213pd vfmsubadd231pd vfcmaddcph fmadd fmsub fnmadd
             fnmsub fmla fmls fmlal2 fmlslb bfmlalt fnmla fnmls fmad fmsb fnmad fnmsb fmmla bfmmla
             fcmla ftmad frecps frsqrts)
  if(NOT "\t${name}\tz0.d" MATCHES "${fused_pattern}")
    message(FATAL_ERROR "the pattern of fused instructions misses ${name}")
  endif()
endforeach()
foreach(name vmulpd vaddpd vsqrtpd fmul fnmul fadd fadda faddv fsub fmax fmaxnm fmin fmov fsqrt
             fdiv fcmle fcmlt madd msub mla mls cmla)
  if("\t${name}\tz0.d" MATCHES "${fused_pattern}")
    message(FATAL_ERROR "the pattern of fused instructions takes ${name} for one")
  endif()
endforeach()

set(fused "")
foreach(object IN LISTS objects)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}" OUTPUT_VARIABLE listing
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  string(REGEX MATCHALL "${fused_pattern}" hits "${listing}")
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

set(variants ${objects})
list(FILTER variants INCLUDE REGEX "kernels_[a-z0-9]+\\.cc\\.o$")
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
