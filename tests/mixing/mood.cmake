# Tests of mood energy.
tw_add_gtest(test_mixing_mood
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_mood_energy.cpp
  LIBS engine mixing audio testfakeformat testfakes)
