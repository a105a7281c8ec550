# AAC and MP4 files: their tags through the outside tag program, the length
# from the movie header, and the in-process decoding through FFmpeg.
target_sources(audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AnalyserLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MovieHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickTimeDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickTimeFile.cpp
)
target_link_libraries(audio PUBLIC PkgConfig::FFMPEG)
