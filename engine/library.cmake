# The library: the engine object with its lists, adding music and tag
# synchronisation, calibration and aggregate profiles.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineAdd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineCalibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineLyrics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineDuplicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceLibraries.cpp
)
# Adding music reads tags through the audio format registry.
if(EXISTS ${CMAKE_SOURCE_DIR}/audio/CMakeLists.txt)
  target_link_libraries(engine PUBLIC audio)
endif()
# The engine, the audio layer, the look-up client and the expression language
# call one another through static libraries: a third pass over the group lets
# each pick up what the last one's members still need.
set_property(TARGET engine PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
