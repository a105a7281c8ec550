# Tests of the engine cache file: round trips, older versions, damaged files,
# safe replacement and crashes while saving.
tw_add_gtest(test_engine_cache
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_engine_cache_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ideas_seeds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_device_libraries.cpp
  LIBS expr engine mixing audio testfakeformat testfakes)
