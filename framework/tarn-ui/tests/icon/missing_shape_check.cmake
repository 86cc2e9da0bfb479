# Runs the icon generator over a list with a shape that no package has: it must fail, name the shape and write
# nothing.
execute_process(COMMAND ${NODE} ${GENERATOR} ${MODULES} ${LIST} ${OUTPUT}
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(result EQUAL 0)
    message(FATAL_ERROR "the generator succeeded over a missing shape")
endif()
if(NOT errors MATCHES "the icon shape bootstrap/folder-nowhere is missing")
    message(FATAL_ERROR "the generator's message does not name the missing shape: ${errors}")
endif()
if(EXISTS ${OUTPUT}/shape_table.cpp)
    message(FATAL_ERROR "the generator wrote a table despite the missing shape")
endif()
