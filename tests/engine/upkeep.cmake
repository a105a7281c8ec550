# Tests of the library's upkeep: storing its data into tags, the duplicate
# search, unique names and core genres.
tw_add_gtest(test_library_upkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_library_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_library_duplicates.cpp
  LIBS engine mixing audio testfakeformat testfakes)
