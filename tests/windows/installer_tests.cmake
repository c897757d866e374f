# Included from CMakeLists.txt in this folder.
# The setup program under Wine, made from stand-ins for quarnel.exe (two versions, to test an
# upgrade) and WebView2Loader.dll so that it doesn't need the web view.
foreach(version 0.2.16 0.2.17)
  string(REPLACE "." "_" suffix ${version})
  add_executable(quarnel_standin_${suffix} WIN32 standin/standin_shell.c)
  set_target_properties(quarnel_standin_${suffix} PROPERTIES
    OUTPUT_NAME quarnel RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin-${version})
  target_compile_definitions(quarnel_standin_${suffix} PRIVATE STANDIN_VERSION="${version}" UNICODE)
  target_link_options(quarnel_standin_${suffix} PRIVATE -municode -s)
  target_link_libraries(quarnel_standin_${suffix} PRIVATE shell32 ole32 uuid quarnel_warnings)
endforeach()
add_library(quarnel_standin_loader SHARED standin/standin_loader.c)
set_target_properties(quarnel_standin_loader PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader)
target_link_libraries(quarnel_standin_loader PRIVATE quarnel_warnings)
foreach(version 0.2.16 0.2.17)
  string(REPLACE "." "_" suffix ${version})
  quarnel_add_setup(quarnel_test_setup_${suffix}
    VERSION ${version}
    SHELL_EXE $<TARGET_FILE:quarnel_standin_${suffix}>
    LOADER_DLL $<TARGET_FILE:quarnel_standin_loader>
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quarnel-setup-${version}.exe
    DEPENDS quarnel_standin_${suffix} quarnel_standin_loader)
endforeach()
add_custom_target(quarnel_installer_test_inputs ALL
  DEPENDS quarnel_test_setup_0_2_16 quarnel_test_setup_0_2_17)

add_test(NAME windows.installer
         COMMAND /usr/bin/python3 -m unittest -v test_installer
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(windows.installer PROPERTIES
  TIMEOUT 300
  ENVIRONMENT "QUARNEL_SETUP_OLD=${CMAKE_CURRENT_BINARY_DIR}/quarnel-setup-0.2.16.exe;QUARNEL_SETUP_NEW=${CMAKE_CURRENT_BINARY_DIR}/quarnel-setup-0.2.17.exe;QUARNEL_STANDIN_OLD=$<TARGET_FILE:quarnel_standin_0_2_16>;QUARNEL_STANDIN_NEW=$<TARGET_FILE:quarnel_standin_0_2_17>;QUARNEL_STANDIN_LOADER=$<TARGET_FILE:quarnel_standin_loader>;QUARNEL_MAKENSIS=${QUARNEL_MAKENSIS};QUARNEL_SETUP_SCRIPT=${QUARNEL_SETUP_SCRIPT};QUARNEL_SETUP_ICON=${QUARNEL_SETUP_ICON};QUARNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUARNEL_INSTALLER_PREFIX=${CMAKE_BINARY_DIR}/wineprefix-installer")

# The update path end to end: the shell's own download code fetches the 0.2.17 setup program
# from a loopback HTTPS server, checks its digest and starts it with /S over an installed
# 0.2.16. Without the WinHTTP installer download in the tree the test skips itself.
if(EXISTS ${PROJECT_SOURCE_DIR}/src/update/download/https_download_win.cpp)
  add_executable(quarnel_update_path_driver update_path_driver.cpp)
  target_link_libraries(quarnel_update_path_driver PRIVATE quarnel_update quarnel_warnings)
  set_property(TEST windows.installer APPEND PROPERTY ENVIRONMENT
    "QUARNEL_UPDATE_DRIVER=$<TARGET_FILE:quarnel_update_path_driver>;QUARNEL_TEST_CA_DIR=${QUARNEL_TEST_CA_DIR};QUARNEL_PUBLISHER_SHA256=${QUARNEL_PUBLISHER_SHA256};QUARNEL_CODESIGN_CA=${QUARNEL_TEST_CODESIGN_DIR}/ca.pem")
endif()

# The self-update path with the real shell: setup programs of this build and of the newer test
# build (quarnel_next), each with the WebView2 test double as its loader so that the installed
# shell runs under Wine. Never anything a release ships.
if(TARGET quarnel_next AND QUARNEL_TEST_CA_DIR)
  set(update_e2e_dir ${CMAKE_CURRENT_BINARY_DIR}/update-e2e)
  file(MAKE_DIRECTORY ${update_e2e_dir}/old ${update_e2e_dir}/new)
  foreach(kind old new)
    if(kind STREQUAL "old")
      set(shell quarnel)
      set(version ${PROJECT_VERSION})
    else()
      set(shell quarnel_next)
      set(version ${QUARNEL_TEST_NEXT_VERSION})
    endif()
    quarnel_add_setup(quarnel_update_e2e_setup_${kind}
      VERSION ${version}
      SHELL_EXE $<TARGET_FILE:${shell}>
      LOADER_DLL $<TARGET_FILE:quarnel_webview2_double>
      OUTPUT ${update_e2e_dir}/${kind}/quarnel-setup-${version}.exe
      DEPENDS ${shell} quarnel_webview2_double)
    set(update_e2e_setup_${kind} ${update_e2e_dir}/${kind}/quarnel-setup-${version}.exe)
  endforeach()
  add_custom_target(quarnel_update_e2e_inputs ALL
    DEPENDS quarnel_update_e2e_setup_old quarnel_update_e2e_setup_new)

  add_test(NAME windows.update_e2e
           COMMAND /usr/bin/python3 -m unittest -v test_update_e2e
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(windows.update_e2e PROPERTIES
    ENVIRONMENT "QUARNEL_WIN_SHELL=$<TARGET_FILE:quarnel>;QUARNEL_NEXT_SHELL=$<TARGET_FILE:quarnel_next>;QUARNEL_NEXT_VERSION=${QUARNEL_TEST_NEXT_VERSION};QUARNEL_WEBVIEW2_DOUBLE_DLL=$<TARGET_FILE:quarnel_webview2_double>;QUARNEL_UPDATE_SETUP_OLD=${update_e2e_setup_old};QUARNEL_UPDATE_SETUP_NEW=${update_e2e_setup_new};QUARNEL_TEST_CA_DIR=${QUARNEL_TEST_CA_DIR};QUARNEL_WINE=${quarnel_wine};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 900 RESOURCE_LOCK wine-user-folders)
endif()
