# Song distances by lyrics.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LyricDistance.cpp
)
