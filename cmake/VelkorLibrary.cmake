# One static library per subsystem directory: every .cpp file of the
# directory belongs to it, so adding a file needs no CMake edit.
#
# Sources include headers as "<subsystem>/<file>.h". Each library compiles
# against a directory of its own under the build tree that holds links to its
# own subsystem and to the subsystems below it only, so a file that includes
# a header of a higher layer does not compile. Consumers (higher layers,
# tests) see the same directory.
function(velkor_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})

  # The subsystems this one may use: itself and everything its dependencies
  # may use, each as its directory below src/ ("msgbase", "msgbase/squish").
  file(RELATIVE_PATH self ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(visible ${self})
  foreach(dep IN LISTS ARG_DEPENDS)
    get_property(dep_visible GLOBAL PROPERTY ${dep}_VISIBLE_SUBSYSTEMS)
    if(NOT DEFINED dep_visible OR dep_visible STREQUAL "")
      message(FATAL_ERROR "velkor_library(${name}): ${dep} must be defined before it")
    endif()
    list(APPEND visible ${dep_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY velkor_${name}_VISIBLE_SUBSYSTEMS ${visible})

  set(include_dir ${PROJECT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${include_dir})
  file(MAKE_DIRECTORY ${include_dir})
  foreach(sub IN LISTS visible)
    # A directory whose parent is visible as a whole comes with the parent's link.
    set(covered FALSE)
    foreach(other IN LISTS visible)
      string(FIND "${sub}" "${other}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    if(NOT covered)
      get_filename_component(parent ${include_dir}/${sub} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${sub} ${include_dir}/${sub} SYMBOLIC)
    endif()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)

  # A path with ".." would get around the include directory: refused before
  # anything of the library compiles (cmake/CheckIncludes.cmake).
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/velkor_${name}_includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${sources} ${headers} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${self}"
    VERBATIM)
  add_custom_target(velkor_${name}_includes ALL DEPENDS ${stamp})
  if(sources)
    add_library(velkor_${name} STATIC ${sources})
    # The libraries whose globals tests/build_rules compares with its list.
    set_property(GLOBAL APPEND PROPERTY VELKOR_STATIC_LIBRARIES velkor_${name})
    target_include_directories(velkor_${name} PUBLIC ${include_dir})
    # PRIVATE: a dependency's include directory is not passed on, so each
    # compile sees exactly one directory of sources; static libraries still
    # pass their link dependencies on.
    target_link_libraries(velkor_${name} PRIVATE ${ARG_DEPENDS})
  else()
    # A subsystem with headers only so far.
    add_library(velkor_${name} INTERFACE)
    target_include_directories(velkor_${name} INTERFACE ${include_dir})
    target_link_libraries(velkor_${name} INTERFACE ${ARG_DEPENDS})
  endif()
  add_dependencies(velkor_${name} velkor_${name}_includes)

  # Every header compiled alone against the library's include directory, from
  # a generated one-line source: a header that includes a higher layer (even
  # one no source of its own library includes) or that misses an include of
  # its own fails the build.
  if(VELKOR_CHECK_HEADERS AND headers)
    set(header_sources "")
    foreach(header IN LISTS headers)
      get_filename_component(file ${header} NAME)
      set(source ${CMAKE_CURRENT_BINARY_DIR}/headers_alone/${file}.cpp)
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${self}/${file}\"\n")
      list(APPEND header_sources ${source})
    endforeach()
    add_library(velkor_${name}_headers OBJECT ${header_sources})
    target_include_directories(velkor_${name}_headers PRIVATE ${include_dir})
    add_dependencies(velkor_${name}_headers velkor_${name}_includes)
  endif()
endfunction()

# One GoogleTest executable per subsystem test directory.
function(velkor_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} velkor_test_support GTest::gtest GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}"
    DISCOVERY_TIMEOUT 60)
endfunction()
