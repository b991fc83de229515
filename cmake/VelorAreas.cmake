# One static library per top-level folder of src/, and one test binary per folder of tests/.
#
#   velor_add_area(<Area> DEPS <targets...>)
#     library velor_<area>: every .cpp below src/<Area>/, plus the lite code generated from every .proto there,
#     except what lies in a nested area (a subfolder with a CMakeLists.txt of its own, such as
#     src/DevSupport/Rest/), which is a library of its own. scripts/check-layers checks the DEPS.
#   velor_add_area_tests(<Area> DEPS <targets...> [LOCKED_TESTS <gtest filter> RESOURCE_LOCK <name>]
#                        [NAME <binary> LABEL <label>])
#     binary velor_<area>_tests: every .cpp below tests/<Area>/ except the fuzz/ and data/ folders,
#     linked with velor_<area> and the shared helpers and main of tests/TestSupport, each test registered
#     with CTest under the label <Area>; the tests LOCKED_TESTS matches share the CTest RESOURCE_LOCK.
#     NAME and LABEL name the binary and the label of tests that span several areas (the block chain's,
#     built on the file store's area and the areas below it).

set_property(GLOBAL PROPERTY VELOR_AREA_TARGETS "")

function(velor_area_target out area)
  string(TOLOWER "${area}" lower)
  string(REPLACE "/" "_" lower "${lower}")
  set(${out} "velor_${lower}" PARENT_SCOPE)
endfunction()

# Removes from the list `var` the files that lie below a nested area of the current folder.
function(velor_drop_nested_areas var)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(kept "")
  foreach(file ${${var}})
    set(nested OFF)
    foreach(list ${lists})
      get_filename_component(dir ${list} DIRECTORY)
      string(FIND "${file}" "${dir}/" at)
      if(at EQUAL 0)
        set(nested ON)
      endif()
    endforeach()
    if(NOT nested)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

function(velor_add_area area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  velor_area_target(target ${area})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE protos CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.proto)
  velor_drop_nested_areas(sources)
  velor_drop_nested_areas(protos)
  if(NOT sources AND NOT protos)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${target} STATIC ${sources} ${protos})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  if(protos)
    # protoc names generated code after the .proto's path below the area's folder, so the code goes to
    # build/src/<Area>/...: users include "<Area>/<sub>/<name>.pb.h", the generated sources include
    # "<sub>/<name>.pb.h".
    set(proto_out ${PROJECT_BINARY_DIR}/src/${area})
    file(MAKE_DIRECTORY ${proto_out})
    protobuf_generate(TARGET ${target} LANGUAGE cpp
      IMPORT_DIRS ${PROJECT_SOURCE_DIR}/src
      PROTOC_OUT_DIR ${proto_out})
    target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/src PRIVATE ${proto_out})
    target_link_libraries(${target} PUBLIC protobuf::libprotobuf-lite)
    # Generated code is not ours to keep warning-free.
    set_source_files_properties(${protos} PROPERTIES COMPILE_OPTIONS "-w")
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  velor_use_pch(${target} LIBRARY)
  set_property(GLOBAL APPEND PROPERTY VELOR_AREA_TARGETS ${target})
endfunction()

function(velor_add_area_tests area)
  cmake_parse_arguments(ARG "" "LOCKED_TESTS;RESOURCE_LOCK;NAME;LABEL" "DEPS" ${ARGN})
  velor_area_target(lib ${area})
  set(target ${lib}_tests)
  if(ARG_NAME)
    set(target ${ARG_NAME})
  endif()
  set(label ${area})
  if(ARG_LABEL)
    set(label ${ARG_LABEL})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(fuzz|data|tsan|probe)/")
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  # Test code is compiled for build speed (VELOR_TEST_OPTIMIZATION); the libraries under test keep their own
  # optimisation.
  target_compile_options(${target} PRIVATE ${VELOR_TEST_OPTIMIZATION})
  target_link_libraries(${target} PRIVATE ${lib} ${ARG_DEPS} velor_testsupport GTest::gmock)
  velor_use_pch(${target} TESTS)
  target_compile_definitions(${target} PRIVATE
    VELOR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    VELOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_LOCKED_TESTS)
    # Tests matching the filter hold one CTest resource lock (a fixed port, say) and never run together.
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "-${ARG_LOCKED_TESTS}"
      TEST_LIST ${target}_FREE_TESTS
      PROPERTIES LABELS ${label} TIMEOUT 300)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${ARG_LOCKED_TESTS}"
      TEST_LIST ${target}_LOCKED_TESTS
      PROPERTIES LABELS ${label} TIMEOUT 300 RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label} TIMEOUT 300)
  endif()
endfunction()
