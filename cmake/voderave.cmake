# One static library per folder: sources are src/*.cpp, public headers live in include/<folder>/.
# A folder sees only the include roots of the folders it names as dependencies, so an include
# that reaches upward fails to compile.
# QT: the folder uses Qt; moc, uic and rcc run on its headers, forms and resource files.
function(vod_folder_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(ARG_QT)
    file(GLOB qt_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/src/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/src/*.qrc
         ${CMAKE_CURRENT_SOURCE_DIR}/include/${name}/*.h)
    list(APPEND sources ${qt_sources})
  endif()
  if(sources)
    add_library(vod_${name} STATIC ${sources})
    if(ARG_QT)
      set_target_properties(vod_${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    endif()
    target_include_directories(vod_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(vod_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(vod_${name} INTERFACE)
    target_include_directories(vod_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(vod_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A test program per folder, its cases registered with CTest one by one.
# MEDIA marks programs that need the clips written by tools/mkfixture; ENV adds variables.
function(vod_folder_tests name)
  cmake_parse_arguments(ARG "MEDIA;QT" "" "DEPS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(ARG_QT)
    set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  endif()
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vod_test_support GTest::gtest_main)
  # The clip folder is compiled into the test support library and the headless settings are made
  # by it at start; ENV is one extra variable (gtest_discover_tests cannot pass a list of them).
  set(props "")
  if(ARG_ENV)
    list(LENGTH ARG_ENV count)
    if(count GREATER 1)
      message(FATAL_ERROR "vod_folder_tests: ENV takes one variable")
    endif()
    set(props ENVIRONMENT "${ARG_ENV}")
  endif()
  if(ARG_MEDIA)
    list(APPEND props FIXTURES_REQUIRED media)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} TIMEOUT 300)
endfunction()
