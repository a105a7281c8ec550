# Tests of the collector rules and the mix engine.
tw_add_gtest(test_mixing_collector_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_collector_rules.cpp
  LIBS engine mixing audio testfakeformat testfakes)
tw_add_gtest(test_mixing_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_mix_engine.cpp
  LIBS engine mixing audio testfakeformat testfakes)
tw_add_gtest(test_mixing_functions
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_mix_functions.cpp
  LIBS engine expr mixing audio testfakeformat testfakes)
