# Printing a document through the virtual printer over CUPS. A part of its
# own beside VexelUtil.cmake (included after it).
find_package(Cups REQUIRED)
target_sources(VexelUtil PRIVATE ${CMAKE_CURRENT_LIST_DIR}/VirtualPrinting.cpp)
# LibreOffice runs through the Office layer's sandbox.
target_link_libraries(VexelUtil PRIVATE Cups::Cups platform_office)
