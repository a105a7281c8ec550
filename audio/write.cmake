# Writing of tags, the Ogg Vorbis and WAV formats, and the in-process PCM
# decoding.
target_sources(audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SafeFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SignalObj.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SignalSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aflibConverter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResampleFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vcedit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OggDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ID3Writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ID3Wave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveDecoder.cpp
)
target_link_libraries(audio PUBLIC PkgConfig::VORBIS)
