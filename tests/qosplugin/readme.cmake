# The README's lanePilot section, run as written.
tw_add_gtest(test_plugin_readme
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_readme_test.cpp
  LIBS testsupport)
add_dependencies(test_plugin_readme lanePilot hostStandIn routerStandIn)
