# Tests of the song collector of mixes, the song orders and the list
# generators.
tw_add_gtest(test_lists
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_song_collector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_list_generators.cpp
  LIBS engine mixing audio testfakeformat testfakes)
