# Tests of the profile collector and the profile mix engine.
tw_add_gtest(test_mixing_profile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_profile_mix.cpp
  LIBS engine expr mixing audio testfakeformat testfakes)
