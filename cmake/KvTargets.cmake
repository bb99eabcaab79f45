# Libraries among the given names that exist (subsystems not written yet are left out).
function(kv_existing out)
  set(found)
  foreach(l ${ARGN})
    if(TARGET ${l})
      list(APPEND found ${l})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kv_library(NAME [DEPS lib...]): the static library of one subsystem folder, built from every
# .cpp file in the folder and its subfolders. The project root is on the include path, so
# headers are included as "image/image_desc.h".
function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return() # a subsystem not written yet
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  kv_existing(KV_DEPS ${KV_DEPS})
  target_link_libraries(${name} PUBLIC ${KV_DEPS})
endfunction()

# g++ 12 at -O3 reports out-of-bounds and overlapping copies inside inlined std::string and
# std::vector code of the tests' fixtures that cannot happen (GCC bug 105329 and kin). Test
# programs turn those four off; they run under AddressSanitizer, which would catch a real one.
function(kv_test_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-array-bounds
                           -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# kv_test_folder(LABEL label LIBS lib... [PATTERN glob] [TIMEOUT s]): one GoogleTest program
# per test file of the current folder matching PATTERN (default *_test.cpp), each registered
# with CTest under the label. Files of the folder that end in _support.cpp (shared fixtures)
# are linked into each.
function(kv_test_folder)
  cmake_parse_arguments(KV "" "LABEL;TIMEOUT;PATTERN" "LIBS" ${ARGN})
  kv_existing(KV_LIBS ${KV_LIBS})
  if(NOT KV_TIMEOUT)
    set(KV_TIMEOUT 300)
  endif()
  if(NOT KV_PATTERN)
    set(KV_PATTERN "*_test.cpp")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${KV_PATTERN})
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${folder}_${base})
    add_executable(${exe} ${t} ${support})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    kv_test_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${KV_LIBS} GTest::gtest GTest::gtest_main
                          "$<LINK_LIBRARY:WHOLE_ARCHIVE,kv_testsupport>")
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${KV_LABEL} TIMEOUT ${KV_TIMEOUT})
  endforeach()
endfunction()
