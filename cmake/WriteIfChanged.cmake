# vx_write_if_changed(PATH TEXT...): writes the file only when its text differs from TEXT (the
# arguments joined), so that a configure run leaves what it generated untouched and a build after
# it has nothing to redo. Each argument is taken as it was given (ARGV<n>), semicolons included.
function(vx_write_if_changed path)
  set(text "")
  math(EXPR last "${ARGC} - 1")
  if(last GREATER_EQUAL 1)
    foreach(i RANGE 1 ${last})
      string(APPEND text "${ARGV${i}}")
    endforeach()
  endif()
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
