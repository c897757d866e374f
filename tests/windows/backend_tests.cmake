# The Win32 + WebView2 backend under Wine, where no WebView2 runtime is installed (its unit tests
# are in tests/unit/win32). Included from this folder's CMakeLists.txt in the Windows build.

if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 quarnel_wine)
else()
  find_program(quarnel_wine NAMES wine64 PATHS /usr/lib/wine REQUIRED)
endif()

# quarnel.exe started without the runtime: exit 101, the message, nothing written.
add_test(NAME windows.missing_runtime
         COMMAND /usr/bin/python3 -m unittest -v test_missing_runtime
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(windows.missing_runtime PROPERTIES
  ENVIRONMENT "QUARNEL_WIN_SHELL=$<TARGET_FILE:quarnel>;QUARNEL_WINE=${quarnel_wine}"
  TIMEOUT 600 RESOURCE_LOCK wine-user-folders)

# The real shell end to end under Wine, with the WebView2 test double as its web view and a small
# tool that does to its window what a person, the setup program or a logoff does.
add_executable(quarnel_wintool tools/wintool.c)
set_target_properties(quarnel_wintool PROPERTIES OUTPUT_NAME wintool)
target_link_options(quarnel_wintool PRIVATE -municode)
target_compile_definitions(quarnel_wintool PRIVATE UNICODE _UNICODE)
target_link_libraries(quarnel_wintool PRIVATE user32 quarnel_warnings)
add_test(NAME windows.shell_e2e
         COMMAND /usr/bin/python3 -m unittest -v test_shell_e2e
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(windows.shell_e2e PROPERTIES
  ENVIRONMENT "QUARNEL_WIN_SHELL=$<TARGET_FILE:quarnel>;QUARNEL_WEBVIEW2_DOUBLE_DLL=$<TARGET_FILE:quarnel_webview2_double>;QUARNEL_WINTOOL=$<TARGET_FILE:quarnel_wintool>;QUARNEL_WINE=${quarnel_wine};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 1200 RESOURCE_LOCK wine-user-folders)
# The same with Debian's Chromium behind the double deciding the web side.
add_test(NAME windows.web_side_e2e
         COMMAND /usr/bin/python3 -m unittest -v test_web_side_e2e
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(windows.web_side_e2e PROPERTIES
  ENVIRONMENT "QUARNEL_WIN_SHELL=$<TARGET_FILE:quarnel>;QUARNEL_WEBVIEW2_DOUBLE_DLL=$<TARGET_FILE:quarnel_webview2_double>;QUARNEL_WINTOOL=$<TARGET_FILE:quarnel_wintool>;QUARNEL_WINE=${quarnel_wine};PYTHONDONTWRITEBYTECODE=1"
  TIMEOUT 900 RESOURCE_LOCK wine-user-folders)
