# Binary streams, record helpers, the XML tree reader, digests, paths and
# processes, profile angles, the tag interfaces and the tag text scanner.
tw_add_gtest(test_foundation_sha1 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sha1.cpp LIBS foundation OpenSSL::Crypto)
tw_add_gtest(test_foundation_angles SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_angles.cpp LIBS foundation)
tw_add_gtest(test_foundation_tinydom SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tinydom.cpp LIBS foundation)
tw_add_gtest(test_foundation_streams SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_streams.cpp LIBS foundation)
tw_add_gtest(test_foundation_bytes SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bytes.cpp LIBS foundation)
tw_add_gtest(test_foundation_unique_fd SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_unique_fd.cpp LIBS foundation)
tw_add_gtest(test_foundation_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_paths.cpp LIBS foundation)
add_dependencies(test_foundation_paths write_and_exit)
tw_add_gtest(test_foundation_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xml.cpp LIBS foundation lookup testfakes)
tw_add_gtest(test_foundation_tags SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tags.cpp LIBS foundation testfakes)
