# Tests of the rankings that wrap, weight and combine other rankings, and of
# the small fixed, fingerprint and lyric rankings.
tw_add_gtest(test_spices_rankings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_jitter_spice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_weighted_spice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_combo_spice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_simple_rankings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_acoustic_tweak.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_related_rankings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ranking_file_fuzz.cpp
  LIBS spices mixing expr engine)

# The same spices through recipe song mixes.
tw_add_gtest(test_spices_spice_mix
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_spice_mix.cpp
  LIBS spices mixing engine)
