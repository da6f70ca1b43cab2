# The searchable PDF writer: the input PDF with every layout cell drawn once
# more as invisible text at its place.
add_library(engine_searchable STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EngineSearchable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchablePdfWriter.cpp
)
target_include_directories(engine_searchable PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_searchable PUBLIC engine_text engine_layout engine_settings PRIVATE platform_quickpdf_layer)
# The job driver's parts list names this writer: the driver links it from
# here, so the writer's folder stays the only place that knows it.
target_link_libraries(engine_convert PUBLIC engine_searchable)
