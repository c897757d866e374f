# The Win32 + WebView2 backend under Wine, where no WebView2 runtime is installed. Included
# from this folder's CMakeLists.txt in the Windows build.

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

# The backend's own parts: the frame's geometry (Wine makes windows only with an X display, so
# that test needs DISPLAY) and the test-certificate check against the test authority and a
# second, unrelated one (no display).
add_executable(quarnel_win32_host_tests frame_test.cpp menu_view_test.cpp tray_icon_test.cpp)
target_link_libraries(quarnel_win32_host_tests PRIVATE quarnel_host GTest::gtest_main
                      quarnel_warnings)
add_test(NAME windows.host_frame COMMAND quarnel_win32_host_tests --gtest_filter=FrameTest.*)
add_test(NAME windows.host_menus COMMAND quarnel_win32_host_tests --gtest_filter=MenuViewTest.*)
# The tray icon's window and the notification area's callbacks (needs DISPLAY too).
add_test(NAME windows.host_tray_icon COMMAND quarnel_win32_host_tests --gtest_filter=TrayIconTest.*)

if(QUARNEL_TEST_CA_DIR)
  set(other_ca_dir ${CMAKE_CURRENT_BINARY_DIR}/other-ca)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-test-ca ${other_ca_dir}
                  RESULT_VARIABLE other_ca_rc)
  if(NOT other_ca_rc EQUAL 0)
    message(FATAL_ERROR "could not make a second test certificate authority in ${other_ca_dir}")
  endif()
  file(READ ${QUARNEL_TEST_CA_DIR}/ca.pem authority_pem)
  file(READ ${QUARNEL_TEST_CA_DIR}/server.pem server_pem)
  file(READ ${other_ca_dir}/ca.pem other_authority_pem)
  set(certificates_header ${CMAKE_CURRENT_BINARY_DIR}/generated/test_certificates.hpp)
  file(WRITE ${certificates_header}.new
    "#pragma once\n// Made when the build was configured.\n#include <string>\n"
    "namespace quarnel::test_certificates {\n"
    "inline const std::string kAuthority = R\"PEM(${authority_pem})PEM\";\n"
    "inline const std::string kServer = R\"PEM(${server_pem})PEM\";\n"
    "inline const std::string kOtherAuthority = R\"PEM(${other_authority_pem})PEM\";\n"
    "}\n")
  file(COPY_FILE ${certificates_header}.new ${certificates_header} ONLY_IF_DIFFERENT)

  target_sources(quarnel_win32_host_tests PRIVATE certificate_check_test.cpp)
  target_include_directories(quarnel_win32_host_tests PRIVATE
                             ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_test(NAME windows.host_certificate_check
           COMMAND quarnel_win32_host_tests --gtest_filter=CertificateCheckTest.*)
endif()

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
