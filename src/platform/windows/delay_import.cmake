# Makes a delay-load import library for one system DLL from the toolchain's
# ordinary import library: every function that one names, imported so that
# the DLL is loaded at the first call instead of when the program starts.
#
#   cmake -DNM=... -DDLLTOOL=... -DIMPORT_LIB=libgdiplus.a -DDLL=gdiplus.dll
#         -DOUTPUT=libgdiplus_delayed.a -P delay_import.cmake
foreach(var NM DLLTOOL IMPORT_LIB DLL OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "delay_import.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${NM}" --defined-only "${IMPORT_LIB}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIB}")
endif()
# Each imported function has an "I __imp_<name>" entry.
string(REGEX MATCHALL "[ \t]I __imp_[A-Za-z0-9_@?$]+" entries "${symbols}")
set(names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*__imp_" "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no functions found in ${IMPORT_LIB}")
endif()
list(SORT names)
list(JOIN names "\n  " exports)
set(def "${OUTPUT}.def")
file(WRITE "${def}" "LIBRARY ${DLL}\nEXPORTS\n  ${exports}\n")

execute_process(COMMAND "${DLLTOOL}" --input-def "${def}" --dllname "${DLL}"
  --output-delaylib "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUTPUT}")
endif()
