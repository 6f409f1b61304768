include(GoogleTest)

# qel_add_test(<target> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [WIDGETS])
# One executable per area; every test carries the label of its folder under tests/, plus
# "ui" for widget tests (WIDGETS) or "unit" otherwise, plus any LABELS given (e.g. "slow").
function(qel_add_test target)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;LABELS" ${ARGN})
    get_filename_component(area "${CMAKE_CURRENT_SOURCE_DIR}" NAME)

    add_executable(${target} ${ARG_SOURCES})
    if(ARG_WIDGETS)
        target_link_libraries(${target} PRIVATE qel_test_main_widgets)
        set(kind ui)
    else()
        target_link_libraries(${target} PRIVATE qel_test_main)
        set(kind unit)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})

    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)

    # Discovery splits list-valued properties, so labels and environment are set by a second
    # include that runs after it, over the discovered test names.
    # Leak checking stays off: Qt's network thread keeps an aborted request's internals until
    # it runs again, which it may not before the process exits. Use-after-free is what we hunt.
    set(labels "${area}" "${kind}" ${ARG_LABELS})
    set(environment
        "QT_QPA_PLATFORM=offscreen"
        "QEL_TEST_FAKES=${CMAKE_SOURCE_DIR}/tests/fakes"
        "ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
    file(WRITE "${properties_file}"
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT 300\n"
        "        LABELS \"${labels}\" ENVIRONMENT \"${environment}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()
