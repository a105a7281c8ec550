# Mood energy and the distance interface of profile providers.
target_sources(mixing PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MoodEnergy.cpp
)
