# Tests of the router link and its stand-in router.
set(_router_support ${CMAKE_CURRENT_LIST_DIR}/router_support.cpp)
tw_add_gtest(test_router_protocol
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_protocol_test.cpp ${_router_support}
  LIBS qosrouter routerstandin)
tw_add_gtest(test_router_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_client_test.cpp ${_router_support}
  LIBS qosrouter routerstandin)
tw_add_gtest(test_router_listener
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_listener_test.cpp ${_router_support}
  LIBS qosrouter routerstandin)
tw_add_gtest(test_router_trace
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_trace_test.cpp
  LIBS qosrouter)
tw_add_gtest(test_router_standin
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_standin_test.cpp ${_router_support}
  LIBS qosrouter)
add_dependencies(test_router_standin routerStandIn)
