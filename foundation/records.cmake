# Binary streams, record helpers, the XML tree reader, digests, paths and
# processes, profile angles, the tag interfaces and the tag text scanner.
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sha1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/angles.cpp
)
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TinyDOM.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagDecoder.cpp
)
target_link_libraries(foundation PUBLIC EXPAT::EXPAT)
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DataInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileUtil.cpp
)
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/xml.cpp
)
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
)
target_sources(foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tempfile.cpp
)
