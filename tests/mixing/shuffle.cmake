# Tests of the orderings of a mix's result.
tw_add_gtest(test_mixing_shuffle
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_shuffle.cpp
  LIBS engine mixing audio testfakeformat testfakes)

tw_add_gtest(test_mixing_dj_sequence
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_dj_sequence.cpp
  LIBS engine mixing audio testfakeformat testfakes)
