# vx_test_time_limit(target seconds): every GoogleTest case of `target` (declared with
# vx_add_test in the same folder) gets the CTest TIMEOUT `seconds`. For cases that must end in
# bounded time whatever their input: the limit is CTest's, the test itself never sleeps.
#
# The cases are only known once gtest_discover_tests has listed them at build time, so the
# property is set by a script CTest runs after that list is read.
function(vx_test_time_limit target seconds)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_time_limit.cmake)
  vx_write_if_changed(${script}
    "set(VX_TIME_LIMIT_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}[1]_tests.cmake]==])\n"
    "set(VX_TIME_LIMIT_SECONDS ${seconds})\n"
    "include([==[${CMAKE_SOURCE_DIR}/tests/support/TestTimeLimitApply.cmake]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
