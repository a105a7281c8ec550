# The attribute spices (genre, geo, era, popularity, angle, social), their
# jars and the artist comparison distances.
target_sources(spices PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpiceAttributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SeedListModifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArtistComparisonDistance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenreSpice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeoSpice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocialSpice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EraSpice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PopularitySpice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AngleSpice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttributeJars.cpp
)
