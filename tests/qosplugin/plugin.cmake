# Tests of the plug-in application, with the stand-in host and router.
set(_plugin_support ${CMAKE_CURRENT_LIST_DIR}/plugin_support.cpp)
tw_add_gtest(test_plugin_host
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_host_test.cpp ${_plugin_support}
  LIBS qosplugin hoststandin routerstandin)
tw_add_gtest(test_plugin_menu
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_menu_test.cpp ${_plugin_support}
  LIBS qosplugin hoststandin routerstandin)
tw_add_gtest(test_plugin_translation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_translation_test.cpp ${_plugin_support}
  LIBS qosplugin hoststandin routerstandin)
tw_add_gtest(test_plugin_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_process_test.cpp ${_plugin_support}
  LIBS qosplugin hoststandin routerstandin)
add_dependencies(test_plugin_process lanePilot hostStandIn)
tw_add_gtest(test_plugin_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_settings_test.cpp
  LIBS qosplugin)
