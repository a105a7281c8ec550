# The online DJ account's DJ side: it speaks the look-up protocol.
target_sources(mixing PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WexaDJs.cpp)
target_link_libraries(mixing PUBLIC lookupclient)
