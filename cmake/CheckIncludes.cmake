# Refuses includes that climb out of a library's directory.
#
#   cmake -DDIR=<library source directory> [-DSTAMP=<file>] -P CheckIncludes.cmake
#
# The layer check gives each library an include directory with its own
# subsystem and those below it only. A path with a ".." component gets around
# it: the compiler looks up "../outbound/unpack.h" next to the including file
# first, and even "msgbase/../outbound/unpack.h" found through a layer link
# resolves to the real directory's neighbour. Sources therefore name every
# header as "<subsystem>/<file>.h", and no include path may contain "..".
# Fails with one line per offending include; touches STAMP when all are clean.
if(NOT DEFINED DIR)
  message(FATAL_ERROR "CheckIncludes.cmake: DIR is not set")
endif()

file(GLOB files ${DIR}/*.cpp ${DIR}/*.h)
set(offences "")
foreach(file IN LISTS files)
  # One list element per line: characters that CMake lists treat specially
  # are blanked first, so that the line numbers stay right.
  file(READ ${file} text)
  string(REGEX REPLACE "[][;\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND offences "${file}:${number}: \"${path}\" leaves its library; "
                               "include it as \"<subsystem>/<file>.h\"\n")
      endif()
    endif()
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "Includes that get around the layer check:\n${offences}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
