# Flags for every target, plus helpers that give each component folder the same shape.

if(ORVANT_SANITIZER STREQUAL "address")
  set(ORVANT_SANITIZER_FLAGS -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
      -fno-sanitize-recover=undefined -fno-sanitize=function)
elseif(ORVANT_SANITIZER STREQUAL "thread")
  set(ORVANT_SANITIZER_FLAGS -O1 -g -fsanitize=thread)
elseif(NOT ORVANT_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "ORVANT_SANITIZER must be none, address or thread")
endif()
if(ORVANT_SANITIZER_FLAGS)
  add_compile_options(${ORVANT_SANITIZER_FLAGS})
  add_link_options(${ORVANT_SANITIZER_FLAGS})
endif()

set(ORVANT_WARNINGS -Wall -Wextra -Werror)

# orvant_component(NAME SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...]): the library target of one folder,
# or of one platform role, or of a `testing/` folder. DEPENDS are the targets its headers need (what its users
# inherit); PRIVATE_DEPENDS those only its sources use, typically the system library behind a backend.
function(orvant_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANT_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# One label per executable (test discovery cannot pass a list): "concurrency" for suites that exercise
# threads, "qt" for suites whose threads are also Qt's own (its event loop, QML, its clipboard): Qt is not
# instrumented, so ThreadSanitizer reports its internal locking and the TSan tree leaves them out.
# orvant_tests(NAME SOURCES ... DEPENDS ... [LABELS ...] [X11_DISPLAY]): one GoogleTest executable per
# component, each test registered on its own and the whole executable once more as NAME.InAnyOrder.
# X11_DISPLAY: the tests use the shared test display (the test command's Xvfb, $DISPLAY) and change what it
# shows or holds, so they hold its lock and never run beside another such test.
function(orvant_tests name)
  cmake_parse_arguments(ARG "X11_DISPLAY" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  set(display_lock)
  if(ARG_X11_DISPLAY)
    set(display_lock RESOURCE_LOCK x11display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 300 ${display_lock})
  # CTest runs each test in a process of its own; here all of them run in one, three times over in shuffled
  # orders, so a test that passes only alone or only first in its process fails (label "order").
  add_test(NAME ${name}.InAnyOrder COMMAND ${name} --gtest_repeat=3 --gtest_shuffle)
  set_tests_properties(${name}.InAnyOrder PROPERTIES LABELS order TIMEOUT 900 ${display_lock})
endfunction()

# libFuzzer, where the compiler has it: tools/fuzz.sh builds the fuzz executables with coverage and runs them.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles("
  #include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  ORVANT_HAS_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
set(ORVANT_BUILDS_FUZZERS OFF)
if(ORVANT_HAS_LIBFUZZER AND NOT ORVANT_SANITIZER STREQUAL "thread")
  set(ORVANT_BUILDS_FUZZERS ON)
  add_custom_target(OrvantFuzzers)
endif()
# name, executable and seed corpus of every fuzz executable, one per line, for tools/fuzz.sh.
set(ORVANT_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${ORVANT_FUZZ_LIST} "")

# orvant_fuzz_targets(LIBRARY HEADER <header> TABLE <C++ table> SOURCES ... DEPENDS ... TARGETS <name>...):
# the fuzz target bodies of one folder, as a library its tests link to replay every seed corpus
# (fuzz/corpus/<name>), and, with libFuzzer, one executable per target, OrvantFuzz-<name>, built by
# OrvantFuzzers. TABLE names the folder's array of fuzz::Target declared in HEADER.
function(orvant_fuzz_targets library)
  cmake_parse_arguments(ARG "" "HEADER;TABLE" "SOURCES;DEPENDS;TARGETS" ${ARGN})
  orvant_component(${library} SOURCES ${ARG_SOURCES} DEPENDS ${ARG_DEPENDS})
  if(NOT ORVANT_BUILDS_FUZZERS)
    return()
  endif()
  foreach(name IN LISTS ARG_TARGETS)
    set(fuzzer OrvantFuzz-${name})
    add_executable(${fuzzer} ${PROJECT_SOURCE_DIR}/protocol/fuzz/FuzzMain.cpp)
    target_compile_definitions(${fuzzer} PRIVATE ORVANT_FUZZ_HEADER="${ARG_HEADER}"
                               ORVANT_FUZZ_TABLE=${ARG_TABLE} ORVANT_FUZZ_NAME="${name}")
    target_compile_options(${fuzzer} PRIVATE ${ORVANT_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${fuzzer} PRIVATE ${library})
    add_dependencies(OrvantFuzzers ${fuzzer})
    file(APPEND ${ORVANT_FUZZ_LIST}
         "${name} ${CMAKE_CURRENT_BINARY_DIR}/${fuzzer} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}\n")
  endforeach()
endfunction()
