# kv_library(NAME [DEPS lib...]): the static library of one subsystem folder, built from every
# .cpp file in the folder and its subfolders. The project root is on the include path, so
# headers are included as "image/image_desc.h".
function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${KV_DEPS})
endfunction()

# kv_test_folder(LABEL label LIBS lib... [PROPERTIES ...]): one GoogleTest program per
# *_test.cpp file of the current folder, each registered with CTest under the label.
# Files in the folder that do not end in _test.cpp (shared fixtures) are linked into each.
function(kv_test_folder)
  cmake_parse_arguments(KV "" "LABEL;TIMEOUT" "LIBS" ${ARGN})
  if(NOT KV_TIMEOUT)
    set(KV_TIMEOUT 300)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(support ${all})
  if(tests)
    list(REMOVE_ITEM support ${tests})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${folder}_${base})
    add_executable(${exe} ${t} ${support})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${KV_LIBS} GTest::gtest GTest::gtest_main kv_testsupport)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${KV_LABEL} TIMEOUT ${KV_TIMEOUT}
                 ENVIRONMENT "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KV_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
endfunction()
