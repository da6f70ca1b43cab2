# The JPEG decoder against djpeg's samples; one case goes through the object
# reader, so the DCTDecode filter's dispatch is covered too.
quorbis_add_test(engine_filters_dct_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DctDecoderTest.cpp
  LIBS engine_objects)
