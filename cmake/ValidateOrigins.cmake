# The origins are compiled into the shell and pasted into a single-quoted navigation
# script, so they are checked here: https, host only (a port only outside release
# builds), no apostrophe and no backslash.
function(quarnel_validate_origin name value)
  if(value MATCHES "['\\\\]")
    message(FATAL_ERROR "${name} must not contain an apostrophe or a backslash: ${value}")
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(port_re "")
  else()
    set(port_re "(:[0-9]+)?")
  endif()
  if(NOT value MATCHES "^https://[a-z0-9]([a-z0-9.-]*[a-z0-9])?${port_re}$")
    message(FATAL_ERROR "${name} must be an https origin of scheme and lower-case host only"
                        " (a port is allowed outside Release builds), without a trailing slash: '${value}'")
  endif()
endfunction()

quarnel_validate_origin(QUARNEL_PRODUCTION_ORIGIN "${QUARNEL_PRODUCTION_ORIGIN}")
quarnel_validate_origin(QUARNEL_BETA_ORIGIN "${QUARNEL_BETA_ORIGIN}")
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT QUARNEL_TEST_CERT STREQUAL "")
  message(FATAL_ERROR "QUARNEL_TEST_CERT must be empty in a Release build")
endif()
