# The JPEG 2000 decoder against opj_decompress's samples for pictures made by
# opj_compress; one case goes through the object reader, so the JPXDecode
# filter's dispatch is covered too.
quorbis_add_test(engine_filters_jpx_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JpxDecoderTest.cpp
  LIBS engine_objects)
