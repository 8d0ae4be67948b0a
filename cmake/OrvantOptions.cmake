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

# orvant_component(NAME SOURCES ... [DEPENDS ...]): the library target of one folder.
function(orvant_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANT_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# orvant_tests(NAME SOURCES ... DEPENDS ... [LABELS ...]): one GoogleTest executable per component.
function(orvant_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()
