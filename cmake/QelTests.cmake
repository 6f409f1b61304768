# Cases of a suite that share one test process; a larger suite is cut into batches of this size.
set(QEL_TEST_BATCH_SIZE 30 CACHE STRING "Test cases of one suite run in one process")

# qel_add_test(<target> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [WIDGETS]
#              [ISOLATED <suite patterns...>])
# One executable per area; every test carries the label of its folder under tests/, plus
# "ui" for widget tests (WIDGETS) or "unit" otherwise, plus any LABELS given (e.g. "slow").
# The cases of a suite run together in one process (see QelTestBatches.cmake), except in the
# suites ISOLATED names (regular expressions), whose cases each get a process of their own.
function(qel_add_test target)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;LABELS;ISOLATED" ${ARGN})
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

    # Leak checking stays off: Qt's network thread keeps an aborted request's internals until
    # it runs again, which it may not before the process exits. Use-after-free is what we hunt.
    set(labels "${area}" "${kind}" ${ARG_LABELS})
    set(environment
        "QT_QPA_PLATFORM=offscreen"
        "QEL_TEST_FAKES=${CMAKE_SOURCE_DIR}/tests/fakes"
        "ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
        "set(QEL_TEST_EXE [==[$<TARGET_FILE:${target}>]==])
set(QEL_TEST_TARGET ${target})
set(QEL_TEST_LABELS [==[${labels}]==])
set(QEL_TEST_ENV [==[${environment}]==])
set(QEL_TEST_ISOLATED [==[${ARG_ISOLATED}]==])
set(QEL_TEST_BATCH_SIZE ${QEL_TEST_BATCH_SIZE})
set(QEL_TEST_RESULTS [==[${CMAKE_BINARY_DIR}/test-results]==])
set(QEL_TEST_LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake]==])
set(QEL_TEST_SETTINGS_FILE [==[${include_file}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/QelTestBatches.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
