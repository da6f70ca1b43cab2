# The page drawing recognises image-only pages into their layouts.
target_link_libraries(engine_text PUBLIC engine_ocr)
