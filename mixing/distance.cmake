# The distance interface over songs and the analysis-vector angle.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SongDistance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProfileAngles.cpp
)
