# The browser build (emcmake cmake): the emulated PC, the game and the web
# host, with no SDL, libpng or GTest. The page's files go beside the output.

# The font generator runs on the build machine, so it is built with the
# build machine's compiler, not em++.
find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(HERSHEY_TRIPLEX /usr/share/hershey-fonts/rowmant.jhf CACHE FILEPATH "Hershey Roman Triplex glyphs")
set(CONSOLE_FONT_8 /usr/share/consolefonts/Lat15-VGA8.psf.gz CACHE FILEPATH "8x8 VGA console font")
set(CONSOLE_FONT_16 /usr/share/consolefonts/Lat15-VGA16.psf.gz CACHE FILEPATH "8x16 VGA console font")
set(MKFONTS ${CMAKE_BINARY_DIR}/mkfonts-host)
add_custom_command(
  OUTPUT ${MKFONTS}
  COMMAND ${HOST_CXX} -std=c++20 -O2 ${CMAKE_SOURCE_DIR}/tools/mkfonts.cpp -lz -o ${MKFONTS}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mkfonts.cpp
  COMMENT "Building the font generator for the build machine")
set(FONTS_CPP ${CMAKE_BINARY_DIR}/generated/fonts_data.cpp)
add_custom_command(
  OUTPUT ${FONTS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${MKFONTS} ${HERSHEY_TRIPLEX} ${CONSOLE_FONT_8} ${CONSOLE_FONT_16} ${FONTS_CPP}
  DEPENDS ${MKFONTS} ${HERSHEY_TRIPLEX} ${CONSOLE_FONT_8} ${CONSOLE_FONT_16}
  COMMENT "Generating embedded fonts")

add_compile_options(-fexceptions)

file(GLOB PLATFORM_SRC CONFIGURE_DEPENDS src/shell/platform/*.cpp)
add_library(budkeep_pc STATIC ${PLATFORM_SRC} ${FONTS_CPP})
target_include_directories(budkeep_pc PUBLIC src)

file(GLOB GAME_SRC CONFIGURE_DEPENDS src/shell/*.cpp src/battle/*.cpp src/levels/*.cpp
     src/records/*.cpp src/screens/*.cpp)
add_library(budkeep_game STATIC ${GAME_SRC})
target_link_libraries(budkeep_game PUBLIC budkeep_pc)

# Of the hosts, what does not need SDL, libpng or a terminal.
set(WEB_HOST_SRC config.cpp headless.cpp options.cpp palette.cpp present.cpp script.cpp signals.cpp speaker_synth.cpp wav.cpp
    window_keys.cpp web.cpp)
list(TRANSFORM WEB_HOST_SRC PREPEND ${CMAKE_SOURCE_DIR}/src/host/)
set(WEB_LIB ${CMAKE_SOURCE_DIR}/src/host/web_lib.js)
add_executable(budkeep ${WEB_HOST_SRC})
target_link_libraries(budkeep PRIVATE budkeep_game)
target_compile_definitions(budkeep PRIVATE BUDKEEP_VERSION="${PROJECT_VERSION}")
set_target_properties(budkeep PROPERTIES SUFFIX ".js" LINK_DEPENDS ${WEB_LIB})
target_link_options(budkeep PRIVATE
  -fexceptions -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['bk_wait','bk_mount_data']"
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','lengthBytesUTF8','stringToUTF8']"
  "-sEXPORTED_FUNCTIONS=['_main','_bk_key_word','_bk_screen','_bk_virtual_ms','_malloc','_free']"
  -lidbfs.js
  --js-library ${WEB_LIB})

# The hand-written page.
file(GLOB PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js
     ${CMAKE_SOURCE_DIR}/web/*.css)
set(PAGE_OUT)
foreach(f ${PAGE_FILES})
  get_filename_component(n ${f} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${n}
    COMMAND ${CMAKE_COMMAND} -E copy ${f} ${CMAKE_BINARY_DIR}/${n} DEPENDS ${f})
  list(APPEND PAGE_OUT ${CMAKE_BINARY_DIR}/${n})
endforeach()
add_custom_target(page ALL DEPENDS ${PAGE_OUT})
