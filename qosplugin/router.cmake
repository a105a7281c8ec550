# The router link: request API client, packet protocol, broadcast listener
# and release tracing.
add_library(qosrouter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/APIConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/APIConnection.h
  ${CMAKE_CURRENT_LIST_DIR}/RavostAPIClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RavostAPIClient.h
  ${CMAKE_CURRENT_LIST_DIR}/RouterBroadcastListener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RouterBroadcastListener.h
  ${CMAKE_CURRENT_LIST_DIR}/RelTrace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RelTrace.h
)
set_target_properties(qosrouter PROPERTIES AUTOMOC ON)
target_include_directories(qosrouter PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qosrouter PUBLIC
  Qt6::Core Qt6::Network Boost::thread Boost::system Boost::date_time Boost::boost Threads::Threads)
