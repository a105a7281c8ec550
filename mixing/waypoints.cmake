# Size units, waypoint mixes, duplicate picks and collection distances.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Waypoints.cpp
)
