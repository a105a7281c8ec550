# Tests of the plug-in XML API: documents, attribute rules, object model,
# framing over a local socket.
tw_add_gtest(test_api_documents
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_api_documents.cpp
  LIBS pluginapi)
tw_add_gtest(test_api_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_api_model.cpp
  LIBS pluginapi)
tw_add_gtest(test_api_framing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_api_framing.cpp
  LIBS pluginapi)
