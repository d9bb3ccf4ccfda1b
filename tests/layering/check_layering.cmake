# Builds every layer probe: an upward include must fail for want of the header, a downward one
# must build.
foreach(probe IN LISTS PROBES)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(probe MATCHES "-upward$")
        if(result EQUAL 0)
            message(SEND_ERROR "${probe}: an include of a higher layer compiled")
        elseif(NOT output MATCHES "No such file or directory")
            message(SEND_ERROR "${probe}: failed for another reason than the missing header:\n${output}")
        endif()
    elseif(NOT result EQUAL 0)
        message(SEND_ERROR "${probe}: an include of a lower layer does not compile:\n${output}")
    endif()
endforeach()
