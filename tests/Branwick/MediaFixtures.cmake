# TrovellaMediaFixtures: the fixture writers (libvips images, exiv2 metadata, FFmpeg videos and
# audio), compiled once for every test executable and fuzz target that makes its inputs with them.
if(NOT TARGET TrovellaMediaFixtures)
    add_library(TrovellaMediaFixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/MediaFixtures.cpp)
    target_include_directories(TrovellaMediaFixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(TrovellaMediaFixtures
        PUBLIC Qt6::Core
        PRIVATE PkgConfig::EXIV2 PkgConfig::VIPS PkgConfig::FFMPEG PkgConfig::JPEG)
endif()
