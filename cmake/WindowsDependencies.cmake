# Libraries of the Windows cross build. The system supplies WinHTTP, BCrypt and the shell
# APIs; the rest comes from Debian: nlohmann/json (headers only), ICU built statically from
# Debian's source by scripts/build-icu-mingw, and GoogleTest built here from its source.

include(${CMAKE_CURRENT_LIST_DIR}/QuarnelCache.cmake)

# nlohmann/json: only its own folder is put on the include path, never the host's /usr/include.
set(quarnel_json_include ${CMAKE_BINARY_DIR}/cross-include)
if(NOT EXISTS ${quarnel_json_include}/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${quarnel_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${quarnel_json_include}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${quarnel_json_include})

set(QUARNEL_ICU_MINGW_DIR "" CACHE PATH "Static ICU for MinGW (scripts/build-icu-mingw prints it)")
if(NOT QUARNEL_ICU_MINGW_DIR)
  # Where scripts/build-icu-mingw caches it by default; the newest build wins.
  quarnel_cache_dir(quarnel_cache)
  file(GLOB quarnel_icu_libs ${quarnel_cache}/icu-mingw-*/lib/libicuuc.a)
  list(SORT quarnel_icu_libs)
  set(quarnel_icu_builds)
  foreach(lib ${quarnel_icu_libs})
    get_filename_component(dir ${lib} DIRECTORY)
    get_filename_component(dir ${dir} DIRECTORY)
    list(APPEND quarnel_icu_builds ${dir})
  endforeach()
  if(quarnel_icu_builds)
    list(GET quarnel_icu_builds -1 quarnel_icu_found)
    set(QUARNEL_ICU_MINGW_DIR ${quarnel_icu_found} CACHE PATH "" FORCE)
  endif()
endif()
if(NOT EXISTS "${QUARNEL_ICU_MINGW_DIR}/lib/libicuuc.a")
  message(FATAL_ERROR "QUARNEL_ICU_MINGW_DIR must name the static ICU that scripts/build-icu-mingw"
                      " makes (got '${QUARNEL_ICU_MINGW_DIR}')")
endif()
add_library(ICU::data STATIC IMPORTED)
set_target_properties(ICU::data PROPERTIES
  IMPORTED_LOCATION ${QUARNEL_ICU_MINGW_DIR}/lib/libicudata.a)
add_library(ICU::uc STATIC IMPORTED)
set_target_properties(ICU::uc PROPERTIES
  IMPORTED_LOCATION ${QUARNEL_ICU_MINGW_DIR}/lib/libicuuc.a
  INTERFACE_INCLUDE_DIRECTORIES ${QUARNEL_ICU_MINGW_DIR}/include
  INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES "ICU::data;advapi32")
# Nothing of the i18n library is used; the name is kept so targets link the same way.
add_library(ICU::i18n INTERFACE IMPORTED)
set_target_properties(ICU::i18n PROPERTIES INTERFACE_LINK_LIBRARIES ICU::uc)

if(QUARNEL_BUILD_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
