# Run by CTest (see TestTimeLimit.cmake): sets TIMEOUT on every case the listed file adds.
if(EXISTS "${VX_TIME_LIMIT_LIST}")
  file(STRINGS "${VX_TIME_LIMIT_LIST}" vx_lines REGEX "^add_test\\(")
  foreach(vx_line IN LISTS vx_lines)
    if(vx_line MATCHES "^add_test\\( *\\[=+\\[([^]]*)\\]=+\\]")
      set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES TIMEOUT ${VX_TIME_LIMIT_SECONDS})
    endif()
  endforeach()
endif()
