# Tests of the daemon's store (database, rows, settings, taggers, tracks).
tw_add_gtest(test_Shared_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/store_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_store_paths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_store_schema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_store_transactions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_store_queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_store_tracks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_store_djschedule.cpp
  LIBS shared_store daemon_log Qt6::Core Qt6::Sql PkgConfig::TAGLIB)
