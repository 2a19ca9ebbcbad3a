# The declarations below are also what scripts/check-layering reads: a folder's target may include
# only its own folder and the folders of the targets it declares, so keep each list exactly what
# the folder's includes use (PUBLIC when a header includes it, PRIVATE when only .cpp files do).

# orvane_module(<target> <dir> [PUBLIC <targets...>] [PRIVATE <targets...>])
# One library per source folder, built from the folder's *.cpp (not its sub-folders). A folder
# that holds only headers becomes an INTERFACE library, so dependants link it the same way.
# A library of src/ is installed with its headers (under include/orvane/, keeping their paths
# relative to src/) and exported as orvane::<target without the orvane_ prefix>; the same name
# is an alias in the build, for projects that add this one as a subdirectory.
function(orvane_module target dir)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvane_module(${target}): '${ARG_UNPARSED_ARGUMENTS}' comes before PUBLIC or PRIVATE")
  endif()
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir})
    message(FATAL_ERROR "orvane_module(${target}): no folder ${PROJECT_SOURCE_DIR}/${dir}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  set(includes $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src> $<INSTALL_INTERFACE:include/orvane>)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${includes})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE}
      $<BUILD_INTERFACE:orvane_flags>)
  else()
    if(ARG_PRIVATE)
      message(FATAL_ERROR "orvane_module(${target}): a folder of headers only has no PRIVATE dependencies")
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${includes})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()

  if(dir MATCHES "^src/(.*)$")
    set(header_dir ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^orvane_" "" export_name ${target})
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
    add_library(orvane::${export_name} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY ORVANE_LIBRARIES ${target})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.hpp)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane/${header_dir}
      COMPONENT development)
    install(TARGETS ${target} EXPORT orvaneTargets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
endfunction()

# orvane_program(<target> <dir> [PRIVATE <targets...>])
# The program built from <dir>/*.cpp, when that folder holds any; installed to bin/.
function(orvane_program target dir)
  cmake_parse_arguments(ARG "" "" "PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_PRIVATE} orvane_flags)
endfunction()

# orvane_test(<name> <dir> DEPS <targets...>): one GoogleTest program per tests/ folder.
function(orvane_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvane_test_support orvane_flags
    GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# orvane_tools(<dir> DEPS <targets...>): each <dir>/<name>.cpp becomes the program <name> in
# <build>/tools, for the script tests to drive.
function(orvane_tools dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvane_flags)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
  endforeach()
endfunction()
