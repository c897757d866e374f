# quarnel_cache_dir(<var>): the folder outside the clone where scripts/setup keeps what it builds
# or restores for the Windows build (static ICU, the WebView2 SDK): $QUARNEL_CACHE, else
# $XDG_CACHE_HOME/quarnel, else ~/.cache/quarnel.
function(quarnel_cache_dir var)
  if(DEFINED ENV{QUARNEL_CACHE})
    set(${var} $ENV{QUARNEL_CACHE} PARENT_SCOPE)
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(${var} $ENV{XDG_CACHE_HOME}/quarnel PARENT_SCOPE)
  else()
    set(${var} $ENV{HOME}/.cache/quarnel PARENT_SCOPE)
  endif()
endfunction()
