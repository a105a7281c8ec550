# Platform shims, conversions, the engine log, locks and text utilities.
tw_add_gtest(test_foundation_conversions SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_conversions.cpp LIBS foundation)
tw_add_gtest(test_foundation_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_log.cpp LIBS foundation)
tw_add_gtest(test_foundation_escapes SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_escapes.cpp LIBS foundation OpenSSL::Crypto)
tw_add_gtest(test_foundation_textutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_textutil.cpp LIBS foundation)
tw_add_gtest(test_foundation_locks SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_locks.cpp LIBS foundation)
tw_add_gtest(test_foundation_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_threads.cpp LIBS foundation ${CMAKE_DL_LIBS})
tw_add_gtest(test_foundation_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_platform.cpp LIBS foundation)
