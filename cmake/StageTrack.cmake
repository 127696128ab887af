# One helper per target kind, so each folder's CMakeLists.txt stays a few lines.
#   st_library(name SOURCES ... DEPS ... [WHOLE_ARCHIVE] [PCH header ...])
#   st_program(name SOURCES ... DEPS ...)
#   st_test(name SOURCES ... DEPS ... [PCH header ... | NO_PCH])
#   st_bench(name SOURCES ... DEPS ...)
#   st_fuzz(name SOURCES ... DEPS ... [CORPUS dir])

# Precompiled headers: GoogleTest and GoogleMock for every test program, and
# the headers a target names with PCH. Off by default: with GCC 12, -g and the
# sanitizers, making a precompiled header costs about three times the parse
# it saves, and loading it (130 MB for gtest/gmock) costs a test source about
# what the parse did. Measured on the whole test build, 2 cores: 2452 s user,
# 631 s system with it; 2460 s user, 458 s system without.
option(ST_PCH "Precompiled headers for the tests and for targets that name PCH headers" OFF)

set(ST_WARNINGS -Wall -Wextra)
set(ST_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

# Libraries marked WHOLE_ARCHIVE are linked whole wherever they are named, so
# every reference agrees (CMake refuses a library linked both ways).
function(_st_link target scope)
  set(deps)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      get_target_property(whole ${dep} ST_WHOLE_ARCHIVE)
      if(whole)
        set(dep "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
      endif()
    endif()
    list(APPEND deps "${dep}")
  endforeach()
  target_link_libraries(${target} ${scope} ${deps})
endfunction()

function(_st_common target)
  target_compile_options(${target} PRIVATE ${ST_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ST_SANITIZE)
    target_compile_options(${target} PRIVATE ${ST_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC ${ST_SANITIZER_FLAGS})
  endif()
endfunction()

# Every target notes its folder, sources and the libraries it lists, for the
# include check (cmake/check_includes.cmake) that runs as a test.
function(_st_record name kind sources deps)
  set(absolute)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND absolute "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ST_TARGETS ${name})
  set_property(GLOBAL PROPERTY ST_KIND_${name} ${kind})
  set_property(GLOBAL PROPERTY ST_DIR_${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY ST_SOURCES_${name} "${absolute}")
  set_property(GLOBAL PROPERTY ST_DEPS_${name} "${deps}")
endfunction()

# Writes what the targets noted and adds the include check; called once the
# whole tree is read.
function(_st_include_check)
  if(NOT ST_TESTS)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY ST_TARGETS)
  set(text "set(ST_ROOT \"${PROJECT_SOURCE_DIR}\")\nset(ST_TARGETS \"${targets}\")\n")
  foreach(t IN LISTS targets)
    foreach(field KIND DIR SOURCES DEPS)
      get_property(value GLOBAL PROPERTY ST_${field}_${t})
      string(APPEND text "set(ST_${field}_${t} \"${value}\")\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/st_targets.cmake" CONTENT "${text}" @ONLY)
  add_test(NAME include_check
           COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/st_targets.cmake
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _st_include_check)

# A static library. WHOLE_ARCHIVE keeps objects that are only reached through
# static registration in every program; no library of ours needs it (the
# message factory registers on first use, an export key pulls in its
# implementation). A program names only its top-level libraries: a
# whole-archive library that also comes in through another one would be
# linked twice.
function(st_library name)
  cmake_parse_arguments(A "WHOLE_ARCHIVE" "" "SOURCES;DEPS;PCH" ${ARGN})
  _st_record(${name} library "${A_SOURCES}" "${A_DEPS}")
  add_library(${name} STATIC ${A_SOURCES})
  _st_common(${name})
  if(ST_FUZZ)
    # Coverage for the fuzzer in the code under test, not only in the entry
    # point. Libraries only: tests and programs link the same objects and
    # need no coverage of their own, so one build serves both.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  _st_link(${name} PUBLIC ${A_DEPS})
  if(ST_PCH AND A_PCH)
    target_precompile_headers(${name} PRIVATE ${A_PCH})
  endif()
  set_target_properties(${name} PROPERTIES ST_WHOLE_ARCHIVE "${A_WHOLE_ARCHIVE}")
  if(A_WHOLE_ARCHIVE)
    add_library(${name}_whole INTERFACE)
    target_link_libraries(${name}_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  endif()
endfunction()

function(st_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  _st_record(${name} program "${A_SOURCES}" "${A_DEPS}")
  add_executable(${name} ${A_SOURCES})
  _st_common(${name})
  _st_link(${name} PRIVATE ${A_DEPS})
endfunction()

# A program's icons, drawn at build time by the maker SOURCE into
# <binary dir>/icons: sets <prefix>_icon_dir and <prefix>_icon_files (FILES
# with the folder) for the resources that carry them.
function(st_drawn_icons prefix)
  cmake_parse_arguments(A "" "SOURCE" "FILES" ${ARGN})
  st_program(${prefix}_make_icons
    SOURCES ${A_SOURCE}
    DEPS platform_icons)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
  list(TRANSFORM A_FILES PREPEND ${dir}/ OUTPUT_VARIABLE files)
  add_custom_command(OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:${prefix}_make_icons> ${dir}
    DEPENDS ${prefix}_make_icons
    VERBATIM)
  set(${prefix}_icon_dir ${dir} PARENT_SCOPE)
  set(${prefix}_icon_files ${files} PARENT_SCOPE)
endfunction()

# Precompiled headers. Only library headers that do not care what comes
# before them go in (no boost.serialization: its exports depend on which
# archives were included first), so a TU compiles to the same code with or
# without them. ST_PCH=OFF builds without any.
set(ST_TEST_PCH <gtest/gtest.h> <gmock/gmock.h>)

# The header the test programs share: precompiled once by a target of its
# own with the test programs' flags, and reused by each of them. Programs on
# Qt compile position-independent code, which a precompiled header must
# match: they share a second one made with Qt's flags.
function(_st_test_pch name qt)
  if(TARGET ${name})
    return()
  endif()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/${name}.cpp" CONTENT "// The anchor of a precompiled header.\n")
  add_library(${name} OBJECT "${PROJECT_BINARY_DIR}/${name}.cpp")
  _st_common(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  if(qt)
    target_link_libraries(${name} PRIVATE Qt6::Core)
  endif()
  target_precompile_headers(${name} PRIVATE ${ST_TEST_PCH})
endfunction()

# Once every target is known: each test program that shares the header gets
# the one whose flags it has.
function(_st_share_test_pch)
  get_property(tests GLOBAL PROPERTY ST_SHARED_PCH_TESTS)
  foreach(test IN LISTS tests)
    set(qt FALSE)
    get_property(todo GLOBAL PROPERTY ST_DEPS_${test})
    set(seen)
    while(todo)
      list(POP_FRONT todo dep)
      string(REGEX REPLACE "_whole$" "" dep "${dep}")
      if(dep IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${dep})
      if(dep MATCHES "^Qt6::")
        set(qt TRUE)
        break()
      endif()
      get_property(more GLOBAL PROPERTY ST_DEPS_${dep})
      list(APPEND todo ${more})
    endwhile()
    if(qt)
      _st_test_pch(st_test_pch_qt TRUE)
      target_precompile_headers(${test} REUSE_FROM st_test_pch_qt)
    else()
      _st_test_pch(st_test_pch FALSE)
      target_precompile_headers(${test} REUSE_FROM st_test_pch)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _st_share_test_pch)

# A GoogleTest program; every test case becomes one ctest entry, run headless.
# It reuses the shared precompiled GoogleTest header, or precompiles its own
# with the PCH headers added, or none with NO_PCH.
function(st_test name)
  if(NOT ST_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_PCH" "" "SOURCES;DEPS;PCH" ${ARGN})
  st_program(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ST_PCH AND NOT A_NO_PCH)
    if(A_PCH)
      target_precompile_headers(${name} PRIVATE ${ST_TEST_PCH} ${A_PCH})
    else()
      set_property(GLOBAL APPEND PROPERTY ST_SHARED_PCH_TESTS ${name})
    endif()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1"
               TIMEOUT 120)
endfunction()

function(st_bench name)
  if(NOT ST_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  st_program(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A fuzz target defines LLVMFuzzerTestOneInput. With ST_FUZZ (clang) it links
# libFuzzer; with the tests on it also builds a replay program that runs the seed corpus
# (and the target on every prefix of each seed) as a ctest entry. The replay fails
# when the corpus folder is missing or holds no seed, so CORPUS is required.
function(st_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(ST_TESTS)
    st_program(${name}_replay SOURCES ${A_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay.cpp DEPS ${A_DEPS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${A_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300)
    # Once per build: a replay of a missing or an empty folder must fail.
    get_property(checked GLOBAL PROPERTY ST_FUZZ_REPLAY_CHECKED)
    if(NOT checked)
      set_property(GLOBAL PROPERTY ST_FUZZ_REPLAY_CHECKED TRUE)
      set(empty ${CMAKE_BINARY_DIR}/fuzz_replay_empty_corpus)
      file(MAKE_DIRECTORY ${empty})
      add_test(NAME fuzz_replay_fails_on_missing_corpus
               COMMAND ${name}_replay ${CMAKE_BINARY_DIR}/fuzz_replay_no_such_corpus)
      add_test(NAME fuzz_replay_fails_on_empty_corpus COMMAND ${name}_replay ${empty})
      add_test(NAME fuzz_replay_fails_without_corpus COMMAND ${name}_replay)
      set_tests_properties(fuzz_replay_fails_on_missing_corpus fuzz_replay_fails_on_empty_corpus
                           fuzz_replay_fails_without_corpus PROPERTIES WILL_FAIL TRUE TIMEOUT 60)
    endif()
  endif()
  if(ST_FUZZ)
    st_program(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endfunction()
