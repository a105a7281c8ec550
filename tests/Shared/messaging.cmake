# Tests of the front-end messaging: message documents, the transport over
# real local sockets, the messaging thread, the single-instance guard and the
# command-line front end.
add_library(messaging_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/messaging_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messaging_test_support.h)
target_link_libraries(messaging_test_support PUBLIC testsupport Qt6::Core Qt6::Network Qt6::Xml)
target_include_directories(messaging_test_support PUBLIC ${CMAKE_SOURCE_DIR})

tw_add_gtest(test_messaging_message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_message.cpp
  LIBS shared_messaging)

tw_add_gtest(test_messaging_transport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_transport.cpp
  LIBS shared_messaging messaging_test_support daemon_log)

tw_add_gtest(test_messaging_framing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_framing.cpp
  LIBS shared_messaging)

tw_add_gtest(test_messaging_peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_peers.cpp
  LIBS shared_messaging messaging_test_support daemon_log)

tw_add_gtest(test_messaging_thread
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_thread.cpp
  LIBS shared_messaging messaging_test_support daemon_log)

add_executable(messaging_instance_probe ${CMAKE_CURRENT_LIST_DIR}/messaging_instance_probe.cpp)
target_link_libraries(messaging_instance_probe PRIVATE shared_singleinstance)
set_target_properties(messaging_instance_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
tw_add_gtest(test_messaging_singleinstance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_singleinstance.cpp
  LIBS shared_singleinstance messaging_test_support daemon_log)
add_dependencies(test_messaging_singleinstance messaging_instance_probe)

tw_add_gtest(test_messaging_frontend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_frontend.cpp
  LIBS shared_messaging messaging_test_support)
add_dependencies(test_messaging_frontend ovdfrontend)

tw_add_gtest(test_messaging_limits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messaging_limits.cpp
  LIBS shared_messaging messaging_test_support daemon_log)
