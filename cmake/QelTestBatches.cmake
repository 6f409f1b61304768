# Included by ctest before it runs: lists the cases of one test executable and adds them as batches,
# one process for several cases of a suite, so the suite does not pay a sanitizer binary's start-up
# per case. Cases of a suite that matches QEL_TEST_ISOLATED run one per process.
#
# Set by the including file: QEL_TEST_EXE, QEL_TEST_TARGET, QEL_TEST_LABELS, QEL_TEST_ENV,
# QEL_TEST_ISOLATED (regular expressions over suite names), QEL_TEST_BATCH_SIZE, QEL_TEST_RESULTS
# (folder of gtest's XML reports), QEL_TEST_LIST_FILE (where the generated tests are kept) and
# QEL_TEST_SETTINGS_FILE (the including file: the list is made again when it changes).

if(NOT EXISTS "${QEL_TEST_EXE}")
    add_test("${QEL_TEST_TARGET}_NOT_BUILT" "${QEL_TEST_EXE}")
    return()
endif()

set(stale FALSE)
foreach(input IN ITEMS "${QEL_TEST_EXE}" "${CMAKE_CURRENT_LIST_FILE}" "${QEL_TEST_SETTINGS_FILE}")
    if(NOT EXISTS "${QEL_TEST_LIST_FILE}" OR "${input}" IS_NEWER_THAN "${QEL_TEST_LIST_FILE}")
        set(stale TRUE)
    endif()
endforeach()
if(stale)
    execute_process(
        COMMAND "${QEL_TEST_EXE}" --gtest_list_tests
        OUTPUT_VARIABLE listing
        RESULT_VARIABLE listed
        TIMEOUT 60)
    if(NOT listed EQUAL 0)
        message(FATAL_ERROR "${QEL_TEST_EXE} --gtest_list_tests failed (${listed}):\n${listing}")
    endif()

    # "Suite." starts a suite; an indented line is one of its cases; "#" starts gtest's comment.
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "#.*" "" line "${line}")
        if(line MATCHES "^([^ ]+)\\.[ ]*$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set("cases_${suite}" "")
        elseif(line MATCHES "^  +([^ ]+)")
            list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
        endif()
    endforeach()

    set(script "")
    function(qel_add_batch name filter)
        string(MAKE_C_IDENTIFIER "${name}" report)
        set(report "${QEL_TEST_RESULTS}/${QEL_TEST_TARGET}/${report}.xml")
        string(APPEND script "add_test([==[${name}]==] [==[${QEL_TEST_EXE}]==] "
                             "[==[--gtest_filter=${filter}]==] [==[--gtest_output=xml:${report}]==])\n")
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${ARGN}\n"
                             "    LABELS [==[${QEL_TEST_LABELS}]==] ENVIRONMENT [==[${QEL_TEST_ENV}]==])\n")
        set(script "${script}" PARENT_SCOPE)
    endfunction()

    foreach(suite IN LISTS suites)
        set(isolated FALSE)
        foreach(pattern IN LISTS QEL_TEST_ISOLATED)
            if(suite MATCHES "${pattern}")
                set(isolated TRUE)
            endif()
        endforeach()
        set(cases ${cases_${suite}})
        list(LENGTH cases count)
        if(isolated)
            foreach(case IN LISTS cases)
                qel_add_batch("${suite}.${case}" "${suite}.${case}" 900)
            endforeach()
        elseif(count LESS_EQUAL QEL_TEST_BATCH_SIZE)
            qel_add_batch("${suite}" "${suite}.*" 900)
        else()
            # A large suite is cut into batches of consecutive cases, so the parallel run stays balanced.
            set(part 1)
            set(filter "")
            set(size 0)
            foreach(case IN LISTS cases)
                list(APPEND filter "${suite}.${case}")
                math(EXPR size "${size} + 1")
                if(size EQUAL QEL_TEST_BATCH_SIZE)
                    list(JOIN filter ":" joined)
                    qel_add_batch("${suite}#${part}" "${joined}" 900)
                    math(EXPR part "${part} + 1")
                    set(filter "")
                    set(size 0)
                endif()
            endforeach()
            if(size GREATER 0)
                list(JOIN filter ":" joined)
                qel_add_batch("${suite}#${part}" "${joined}" 900)
            endif()
        endif()
    endforeach()
    file(WRITE "${QEL_TEST_LIST_FILE}" "${script}")
endif()

include("${QEL_TEST_LIST_FILE}")
