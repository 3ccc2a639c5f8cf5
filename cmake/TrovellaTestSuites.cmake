# Read by CTest: registers one CTest test per GoogleTest suite of a test executable, named
# <executable>.<suite>, that runs the suite's tests in one process. Starting a sanitized test
# process costs more than most tests take, so a process per test made most of the suite's time.

function(trovella_write_suite_tests executable workdir name out)
    execute_process(COMMAND "${executable}" --gtest_list_tests
        WORKING_DIRECTORY "${workdir}"
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${executable} failed (${result}):\n${listing}\n${errors}")
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(content "")
    foreach(line IN LISTS lines)
        # Suites are the unindented lines, "Suite." or "Prefix/Suite/0.  # TypeParam = ...".
        if(line MATCHES "^([^ #][^ ]*)\\.")
            set(suite "${CMAKE_MATCH_1}")
            string(APPEND content
                "add_test([==[${name}.${suite}]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${name}.${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==]"
                " ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
        endif()
    endforeach()
    file(WRITE "${out}" "${content}")
endfunction()
