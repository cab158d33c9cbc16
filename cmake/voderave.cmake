# One static library per folder: sources are src/*.cpp, public headers live in include/<folder>/.
# A folder sees only the include roots of the folders it names as dependencies, so an include
# that reaches upward fails to compile.
function(vod_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(vod_${name} STATIC ${sources})
    target_include_directories(vod_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(vod_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(vod_${name} INTERFACE)
    target_include_directories(vod_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(vod_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A test program per folder, its cases registered with CTest one by one.
# MEDIA marks programs that need the clips written by tools/mkfixture.
function(vod_folder_tests name)
  cmake_parse_arguments(ARG "MEDIA" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vod_test_support GTest::gtest_main)
  set(props ENVIRONMENT "VOD_MEDIA_DIR=${VOD_MEDIA_DIR};QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy")
  if(ARG_MEDIA)
    list(APPEND props FIXTURES_REQUIRED media)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} TIMEOUT 300)
endfunction()
