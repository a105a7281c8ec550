# The distance interface over songs.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SongDistance.cpp
)
