# Tests of the daemon's host-pipe writer against a host stand-in that reads
# with the plug-in API reader.
tw_add_gtest(test_hostpipe_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hostpipe_client.cpp
  LIBS shared_hostpipe pluginapi)
