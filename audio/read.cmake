# The format registry and the reading of MP3 files: ID3v2 and ID3v1 tags,
# genre names and languages, and the MPEG frame scan.
target_sources(audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ID3Reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ID3v1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MP3Frames.cpp
)
