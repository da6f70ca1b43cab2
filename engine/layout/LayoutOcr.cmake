# Recognised letters become the page's text items (the layout is the sink of
# the recognition; the recogniser itself is linked by the page drawing).
target_sources(engine_layout PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PageOcr.cpp)
target_link_libraries(engine_layout PUBLIC engine_ocr_letters)
