# libFuzzer targets. libFuzzer ships with clang, not with g++, so a target is compiled by clang straight
# from the few sources it needs, with AddressSanitizer and UBSan, one object per source (through ccache
# when present, so the objects build in parallel and a CI rebuild hits the cache); libFuzzer's main comes
# in at the link. A source compiled with the common flags is compiled once for all targets.
#
#   velor_add_fuzz_target(<target> <binary name> <what, for messages> <sources>...)
#
# Libraries beyond Poco's Foundation come from the caller's VELOR_FUZZ_LIBS (link flags such as -llz4).
#
# Sets VELOR_FUZZ_BINARY in the caller to the path of the binary; leaves it empty (and builds nothing)
# when clang++-14 is missing. VELOR_FUZZ_EXTRA_FLAGS, when the caller sets it, is added to the compile
# flags of that target's own sources (not to those of VELOR_FUZZ_COMMON_SOURCES). Generated headers are
# found below the build folder's src/ (the envelopes', say).
find_program(VELOR_FUZZ_CXX clang++-14)

# The foundation every fuzz target links (tuples, versions, ids, buffers, exceptions, profiling): a target
# lists its own sources and these.
set(VELOR_FUZZ_COMMON_SOURCES)
foreach(source Tuple/ConstTuple.cpp Tuple/Tuple.cpp Tuple/TupleElement.cpp Tuple/TupleElementIterator.cpp Tuple/TupleElementProto.cpp BasicTypes/Version.cpp BasicTypes/Uuid.cpp Buffers/BasicMutableBuffer.cpp Buffers/MutableBuffer.cpp Volmark/DaemonContext.cpp Volmark/VolmarkVersion.cpp Volmark/ExecutableVersion.cpp Exception/Exception.cpp Profile/ProfileManager.cpp Profile/Profiler.cpp Logger/FunctionName.cpp Encoding/Utf8.cpp)
  list(APPEND VELOR_FUZZ_COMMON_SOURCES ${PROJECT_SOURCE_DIR}/src/Common/${source})
endforeach()

function(velor_add_fuzz_target target binary_name what)
  set(VELOR_FUZZ_BINARY "" PARENT_SCOPE)
  if(NOT VELOR_FUZZ_CXX)
    message(STATUS "clang++-14 not found: the ${what} fuzz target is not built")
    return()
  endif()
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${binary_name})
  set(base_flags -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
      -fno-sanitize-recover=undefined)
  set(flags ${base_flags} ${VELOR_FUZZ_EXTRA_FLAGS})
  set(objects)
  foreach(source ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" obj_name ${rel})
    string(REPLACE ".." "up" obj_name ${obj_name})
    if(VELOR_FUZZ_EXTRA_FLAGS AND NOT source IN_LIST VELOR_FUZZ_COMMON_SOURCES)
      # Flags of its own: the target compiles the source for itself.
      set(obj ${CMAKE_CURRENT_BINARY_DIR}/objects/${obj_name}.o)
      set(define TRUE)
    else()
      # The same source with the same flags is compiled once for every fuzz target (the foundation, the
      # logger and the debug points are in most of them): the first target to list it defines the command.
      set(obj ${PROJECT_BINARY_DIR}/fuzz-objects/${obj_name}.o)
      get_property(shared GLOBAL PROPERTY VELOR_FUZZ_SHARED_OBJECTS)
      if(obj IN_LIST shared)
        set(define FALSE)
      else()
        set_property(GLOBAL APPEND PROPERTY VELOR_FUZZ_SHARED_OBJECTS ${obj})
        set(define TRUE)
      endif()
    endif()
    if(define)
      if(obj MATCHES "^${PROJECT_BINARY_DIR}/fuzz-objects/")
        set(source_flags ${base_flags})
      else()
        set(source_flags ${flags})
      endif()
      add_custom_command(
        OUTPUT ${obj}
        COMMAND ${CCACHE_PROGRAM} ${VELOR_FUZZ_CXX} ${source_flags} -I${PROJECT_SOURCE_DIR}/src
                -I${PROJECT_BINARY_DIR}/src -MD -MF ${obj}.d
                -c ${source} -o ${obj}
        DEPFILE ${obj}.d
        DEPENDS ${source}
        COMMENT "Compiling ${rel} for the fuzz targets"
        VERBATIM)
    endif()
    list(APPEND objects ${obj})
  endforeach()
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${VELOR_FUZZ_CXX} ${base_flags} ${objects} -lPocoFoundation ${VELOR_FUZZ_LIBS} -o ${binary}
    DEPENDS ${objects}
    COMMENT "Linking the ${what} fuzz target"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${binary})
  set(VELOR_FUZZ_BINARY ${binary} PARENT_SCOPE)
endfunction()
