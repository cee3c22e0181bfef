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
