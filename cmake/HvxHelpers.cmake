# hvx_add_gtest(NAME SOURCES... LIBS ...): a GoogleTest program run by ctest.
# Tests get a private XDG_CONFIG_HOME/HOME so they never touch the real home.
function(hvx_add_gtest name)
    if(NOT HVX_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/test_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Threads::Threads)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    file(MAKE_DIRECTORY ${home})
    # The program points HOME and XDG_CONFIG_HOME here itself, so it is safe
    # however it is started.
    target_compile_definitions(${name} PRIVATE HVX_TEST_HOME="${home}")
    set(props TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# hvx_add_fuzz_target(NAME SOURCES... LIBS... CORPUS DIR [RUNS N]): a fuzz
# target (LLVMFuzzerTestOneInput in SOURCES) for one parser of outside bytes.
# Always builds fuzz_NAME_replay, a test that runs the seed corpus in DIR and
# N fixed mutations of it (default 3000); with HVX_FUZZERS also fuzz_NAME, the
# libFuzzer program (scripts/dev.sh fuzz).
function(hvx_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_RUNS)
        set(ARG_RUNS 3000)
    endif()
    if(HVX_FUZZERS)
        add_executable(fuzz_${name} ${ARG_SOURCES})
        target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz)
        target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    endif()
    hvx_add_gtest(fuzz_${name}_replay
        SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz/fuzz_replay_test.cpp
        LIBS ${ARG_LIBS}
        LABELS fuzz)
    if(TARGET fuzz_${name}_replay)
        target_include_directories(fuzz_${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz)
        target_compile_definitions(fuzz_${name}_replay PRIVATE
            HVX_FUZZ_NAME=${name} HVX_FUZZ_CORPUS="${ARG_CORPUS}" HVX_FUZZ_DEFAULT_RUNS=${ARG_RUNS})
    endif()
endfunction()
