# libFuzzer targets for every reader of outside input, in a build folder of
# their own (clang; the normal and the ASan builds stay with gcc):
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DBUDKEEP_FUZZ=ON -DBUDKEEP_TESTS=OFF
# `make fuzz` and `make test` drive them through tests/fuzz/run.sh.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "BUDKEEP_FUZZ needs clang's libFuzzer: configure with CC=clang-14 CXX=clang++-14")
endif()

set(BUDKEEP_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# The game's code is what is explored: it carries the coverage counters and
# the sanitizers, the targets add libFuzzer's main. The drawing of the
# emulated PC and of the battle compares pixels and bounds by the million
# and no input decides those: traced, they took most of a list's or a
# battle's time. They keep their counters but lose the comparison hooks;
# the readers of the game's two files keep them.
foreach(lib budkeep_pc budkeep_game budkeep_host_common budkeep_host)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link ${BUDKEEP_FUZZ_SANITIZERS})
endforeach()
target_compile_options(budkeep_pc PRIVATE -fno-sanitize-coverage=trace-cmp)
target_compile_options(budkeep_game PRIVATE -fno-sanitize-coverage=trace-cmp)
# The drawing itself (lines, strokes of the fonts, fills) was most of a
# list's time and half a battle's: it clips every pixel to the screen and
# keeps only UBSan's checks, and no coverage, which made the two targets
# that draw about twice as fast.
set_source_files_properties(src/shell/platform/graphics.cpp PROPERTIES COMPILE_OPTIONS
                            "-fno-sanitize=address;-fsanitize-coverage=0")
set_source_files_properties(src/records/savegame.cpp src/records/scorelist.cpp
                            PROPERTIES COMPILE_OPTIONS -fsanitize-coverage=trace-cmp)
target_link_options(budkeep_pc INTERFACE -fsanitize=address,undefined)

set(BUDKEEP_FUZZ_TARGETS script options savegame scorelist png wav)
foreach(name ${BUDKEEP_FUZZ_TARGETS})
  add_executable(fuzz_${name} tests/fuzz/fuzz_${name}.cc)
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${BUDKEEP_FUZZ_SANITIZERS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${BUDKEEP_FUZZ_SANITIZERS})
  target_link_libraries(fuzz_${name} PRIVATE budkeep_host PkgConfig::PNG)
  target_include_directories(fuzz_${name} PRIVATE tests)
endforeach()
list(TRANSFORM BUDKEEP_FUZZ_TARGETS PREPEND fuzz_ OUTPUT_VARIABLE fuzz_executables)
add_custom_target(fuzz_targets DEPENDS ${fuzz_executables})

# Each target over its corpus and a few seconds beyond (FUZZ_CHECK_SECONDS);
# nothing is written into the source tree.
enable_testing()
set(FUZZ_CHECK_SECONDS 10 CACHE STRING "Seconds each fuzz target runs beyond its corpus in ctest")
foreach(name ${BUDKEEP_FUZZ_TARGETS})
  add_test(NAME fuzz_${name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh check ${FUZZ_CHECK_SECONDS} ${CMAKE_BINARY_DIR} ${name})
  set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 120)
endforeach()
