# The tests that apply on aarch64: the kernel table's (bench-neon, bench-sve), the platform
# layer's aarch64 files, the programs end to end, the kernels' generated code. A cross build
# runs them under qemu-aarch64 (CMAKE_CROSSCOMPILING_EMULATOR); the x86-64 tests of the x87,
# SSE2, AVX2 and AVX-512 kernels, the window backend and the tools are not built here.
#
# A sanitizer build (the aarch64-asan preset, labels unit and threads) runs the lane kernels'
# rows and refills, the kernel table's points and rows and the platform's tests: the views of
# every pixel and the whole program run take minutes under qemu and are the release build's.
# Of the run layer these tests need only the processor check (the end-to-end ones excepted).
set(bench_test_layers instruction_sets)
# Each process of a sanitizer build under qemu spends 1.4 s of processor time in the
# sanitizers' start: one process per test program there, and no test lists read at build time.
if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT BENCH_SANITIZER STREQUAL "")
  set(bench_test_whole_programs ON)
endif()
add_library(escape_reference STATIC reference/escape_reference.cpp reference/row_counts_source.cpp)
target_link_libraries(escape_reference PUBLIC core Threads::Threads)

bench_test(tables_test SOURCES core/tables_test.cpp LABELS unit)
bench_test(view_geometry_test SOURCES core/view_geometry_test.cpp LABELS unit)
bench_test(processor_info_test SOURCES platform/processor_info_test.cpp support/failing_allocation.cpp LABELS unit)
bench_test(threads_test SOURCES platform/threads_test.cpp LABELS threads)
bench_test(kernel_test SOURCES core/kernel_test.cpp LIBS ${bench_kernels} LABELS unit)

# The lane kernels' tests in one process per vector length, so that the reference's views are
# computed once: all of them at qemu's default SVE length (512 bits), the rows and refills at
# each other length it gives (384 bits is not a power of two).
add_executable(lane_kernel_test aarch64/lane_kernel_test.cpp)
target_link_libraries(lane_kernel_test PRIVATE kernel_neon kernel_sve escape_reference instruction_sets GTest::gtest
                      GTest::gtest_main)
bench_test_code(lane_kernel_test)
set(lane_filter "")
if(NOT BENCH_SANITIZER STREQUAL "")
  set(lane_filter --gtest_filter=Lanes/*)
elseif(CMAKE_CROSSCOMPILING)
  # The reference's eight views from the host's compiler (host_reference.cpp says why).
  find_program(BENCH_HOST_CXX NAMES g++ c++ REQUIRED)
  set(host_views ${CMAKE_CURRENT_BINARY_DIR}/reference_views.bin)
  set(host_sources ${CMAKE_CURRENT_SOURCE_DIR}/aarch64/host_reference.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/reference/escape_reference.cpp ${PROJECT_SOURCE_DIR}/core/tables.cpp)
  add_custom_command(OUTPUT ${host_views}
                     COMMAND ${BENCH_HOST_CXX} -std=c++20 -O2 -ffp-contract=off -fno-fast-math -Wall -Wextra -Werror
                             -pthread -I${PROJECT_SOURCE_DIR} ${host_sources} -o host_reference
                     COMMAND ./host_reference ${host_views}
                     DEPENDS ${host_sources} ${CMAKE_CURRENT_SOURCE_DIR}/reference/escape_reference.h
                             ${PROJECT_SOURCE_DIR}/core/tables.h
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
  add_custom_target(host_reference_views DEPENDS ${host_views})
  add_dependencies(lane_kernel_test host_reference_views)
  target_compile_definitions(lane_kernel_test PRIVATE BENCH_HOST_REFERENCE_VIEWS="${host_views}")
endif()
add_test(NAME lane_kernels COMMAND lane_kernel_test ${lane_filter})
set_tests_properties(lane_kernels PROPERTIES LABELS unit ENVIRONMENT BENCH_SVE_BITS=512)
set(other_lengths 128 256 384)
if(NOT BENCH_SANITIZER STREQUAL "")
  # The fewest lanes beside the default's most: the most refills and moves per row.
  set(other_lengths 128)
endif()
if(CMAKE_CROSSCOMPILING_EMULATOR)
  foreach(bits ${other_lengths})
    add_test(NAME sve_lanes_of_${bits}_bits
             COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} -cpu max,sve${bits}=on $<TARGET_FILE:lane_kernel_test>
                     --gtest_filter=Lanes/*/sve)
    set_tests_properties(sve_lanes_of_${bits}_bits PROPERTIES LABELS unit ENVIRONMENT BENCH_SVE_BITS=${bits})
  endforeach()
endif()

bench_test(aarch64_platform_test SOURCES aarch64/aarch64_platform_test.cpp LABELS threads)
if(BENCH_TEST_LABELS AND NOT "e2e" IN_LIST BENCH_TEST_LABELS)
  return()
endif()

# The real programs, under the emulator where there is one.
add_library(test_support STATIC support/child_process.cpp)
bench_test_code(test_support)
target_include_directories(test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(test_support PUBLIC BENCH_PROGRAM_DIR="${PROJECT_BINARY_DIR}")
add_executable(aarch64_program_test aarch64/aarch64_program_test.cpp)
target_link_libraries(aarch64_program_test PRIVATE test_support ${bench_kernels} run GTest::gtest GTest::gtest_main)
bench_test_code(aarch64_program_test)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
target_compile_definitions(aarch64_program_test PRIVATE BENCH_TEST_EMULATOR="${emulator}")
add_dependencies(aarch64_program_test ${bench_programs})
gtest_discover_tests(aarch64_program_test PROPERTIES LABELS e2e RESOURCE_LOCK processors DISCOVERY_TIMEOUT 60)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND CMAKE_OBJDUMP AND BENCH_SANITIZER STREQUAL "")
  # A host program: the interpreter as a path, not a target, which the emulator would be given.
  add_test(NAME aarch64_loops_keep_their_shape
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/codegen/check_aarch64_loops.py
                   ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_OBJDUMP}
                   $<TARGET_OBJECTS:kernel_neon> $<TARGET_OBJECTS:kernel_sve> $<TARGET_FILE:bench-neon>
                   $<TARGET_FILE:bench-sve>)
  set_tests_properties(aarch64_loops_keep_their_shape PROPERTIES LABELS codegen SKIP_RETURN_CODE 77)
endif()
