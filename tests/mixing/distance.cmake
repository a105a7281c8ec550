# Tests of the distances of mixes and the genre and mix filters.
tw_add_gtest(test_mixing_distances
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_distances.cpp
  LIBS engine mixing audio testfakeformat testfakes)
tw_add_gtest(test_mixing_genre_filters
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_genre_filters.cpp
  LIBS engine expr mixing audio testfakeformat testfakes)
