find_package(ZLIB REQUIRED)

# The job driver: tickets, command line, dispatch to the writers, delivery.
add_library(engine_convert STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionTicket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BuiltEngineParts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobItems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultDelivery.cpp
)
target_include_directories(engine_convert PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_convert PUBLIC engine_log engine_document engine_settings engine_text platform_xml
                      platform_files platform_smtp platform_base ZLIB::ZLIB PRIVATE platform_registry)

quorbis_add_fuzzer(conversion_ticket_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ConversionTicketFuzz.cpp
  LIBS engine_convert
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/ticket-corpus)
