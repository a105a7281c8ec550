# Tests of the constraint and variety spices: reading, filters and the rules
# they keep in recipe mixes.
tw_add_gtest(test_constraint_spice
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_constraint_spice.cpp
  LIBS spices mixing engine audio testfakeformat testfakes)
