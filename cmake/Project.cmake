# Shared compile settings and the helpers that every subsystem, tool and test uses.

set(VN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports impossible overlaps inside std::string at -O2 (a known false positive).
  list(APPEND VN_WARNINGS -Wno-restrict)
endif()
if(VN_WERROR)
  list(APPEND VN_WARNINGS -Werror)
endif()

add_library(vn_options INTERFACE)
target_compile_options(vn_options INTERFACE ${VN_WARNINGS})
target_include_directories(vn_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_features(vn_options INTERFACE cxx_std_20)
if(VN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Every library carries the fuzzer's coverage hooks; the harness programs link libFuzzer itself.
  target_compile_options(vn_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  target_link_options(vn_options INTERFACE -fsanitize=address,undefined)
elseif(VN_SANITIZE)
  target_compile_options(vn_options INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(vn_options INTERFACE -fsanitize=address,undefined)
endif()

# vn_add_subsystem(name DEPENDS lib...): one static library from every .cpp in the current
# folder and its subfolders given by SUBDIRS, less the files named by EXCLUDE. A folder without
# sources yet gives an interface library, so later code can link it before it has any.
function(vn_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SUBDIRS;LIBS;EXCLUDE" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC vn_options ${ARG_DEPENDS} ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vn_options ${ARG_DEPENDS} ${ARG_LIBS})
  endif()
endfunction()

# vn_add_test_suite(name DEPENDS lib...): one GoogleTest program from every .cpp in the current
# folder, registered with ctest case by case.
function(vn_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE vn_options ${ARG_DEPENDS} vn_test_support
                        GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
