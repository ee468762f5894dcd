# One static library per subsystem directory: every .cpp file of the
# directory belongs to it, so adding a file needs no CMake edit.
function(velkor_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(velkor_${name} STATIC ${sources})
    target_include_directories(velkor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velkor_${name} PUBLIC ${ARG_DEPENDS})
  else()
    # A subsystem with headers only so far.
    add_library(velkor_${name} INTERFACE)
    target_include_directories(velkor_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velkor_${name} INTERFACE ${ARG_DEPENDS})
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
