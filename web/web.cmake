# The browser build (emcmake cmake), included by CMakeLists.txt once the
# emulated PC and the game are defined: the web host and the page, with no
# SDL, libpng or GTest. The page's files go beside the output.

set(WEB_LIB ${CMAKE_SOURCE_DIR}/src/host/web/web_lib.js)
add_executable(budkeep ${CMAKE_SOURCE_DIR}/src/host/web/web.cpp)
target_link_libraries(budkeep PRIVATE budkeep_host_common)
# The site: only what a static host serves, never the build's own files.
set(SITE_DIR ${CMAKE_BINARY_DIR}/site)
set_target_properties(budkeep PROPERTIES SUFFIX ".js" LINK_DEPENDS ${WEB_LIB} RUNTIME_OUTPUT_DIRECTORY ${SITE_DIR})
target_link_options(budkeep PRIVATE
  -fexceptions -sASYNCIFY
  "-sASYNCIFY_IMPORTS=['bk_wait','bk_mount_data']"
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','lengthBytesUTF8','stringToUTF8','UTF8ToString']"
  "-sEXPORTED_FUNCTIONS=['_main','_bk_key_word','_bk_set_keys','_bk_screen','_bk_virtual_ms','_bk_horizon_ns','_bk_aiming','_bk_recording','_malloc','_free']"
  --js-library ${WEB_LIB})

# The speaker's synthesis for the page's AudioWorklet: the desktop's code in
# a module of its own with no runtime (two imports the worklet stands in
# for), as a worklet's scope can take it: it has no fetch, so the page
# hands it the compiled module.
set(SPEAKER_EXPORTS bk_sw_init bk_sw_change bk_sw_horizon bk_sw_moment bk_sw_idle bk_sw_reset bk_sw_play bk_sw_silent
    bk_sw_worked_from bk_sw_worked bk_sw_worked_samples bk_sw_starved bk_sw_dropped)
list(TRANSFORM SPEAKER_EXPORTS PREPEND "'_")
list(TRANSFORM SPEAKER_EXPORTS APPEND "'")
list(JOIN SPEAKER_EXPORTS "," SPEAKER_EXPORTS)
add_executable(speaker ${CMAKE_SOURCE_DIR}/src/host/web/speaker_worklet.cpp
  ${CMAKE_SOURCE_DIR}/src/host/sound/speaker_follow.cpp ${CMAKE_SOURCE_DIR}/src/host/sound/speaker_synth.cpp)
target_include_directories(speaker PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(speaker PRIVATE -fno-exceptions)
set_target_properties(speaker PROPERTIES SUFFIX ".wasm" RUNTIME_OUTPUT_DIRECTORY ${SITE_DIR})
target_link_options(speaker PRIVATE
  -fno-exceptions --no-entry -sSTANDALONE_WASM -sFILESYSTEM=0
  -sINITIAL_MEMORY=2MB -sTOTAL_STACK=64KB -sALLOW_MEMORY_GROWTH=1
  "-sEXPORTED_FUNCTIONS=[${SPEAKER_EXPORTS}]")

# The hand-written page, its manifest and its two icons (made by mkart from
# the game's own screen: `make web-icons` makes them again). The service
# worker's template is not copied: the worker is written from it below.
file(GLOB PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js
     ${CMAKE_SOURCE_DIR}/web/*.css ${CMAKE_SOURCE_DIR}/web/*.webmanifest)
list(FILTER PAGE_FILES EXCLUDE REGEX "/sw\\.js$")
set(PAGE_OUT)
foreach(f ${PAGE_FILES})
  get_filename_component(n ${f} NAME)
  add_custom_command(OUTPUT ${SITE_DIR}/${n}
    COMMAND ${CMAKE_COMMAND} -E copy ${f} ${SITE_DIR}/${n} DEPENDS ${f})
  list(APPEND PAGE_OUT ${SITE_DIR}/${n})
endforeach()
foreach(size 192 512)
  set(f ${CMAKE_SOURCE_DIR}/web/icons/${size}.png)
  add_custom_command(OUTPUT ${SITE_DIR}/icon-${size}.png
    COMMAND ${CMAKE_COMMAND} -E copy ${f} ${SITE_DIR}/icon-${size}.png DEPENDS ${f})
  list(APPEND PAGE_OUT ${SITE_DIR}/icon-${size}.png)
endforeach()
add_custom_target(page ALL DEPENDS ${PAGE_OUT})

# The service worker: the list of the site's files and their hashes, written
# once the program and the page are in place.
set(SW_OUT ${SITE_DIR}/sw.js)
add_custom_command(OUTPUT ${SW_OUT}
  COMMAND ${CMAKE_COMMAND} -DSITE_DIR=${SITE_DIR} -DTEMPLATE=${CMAKE_SOURCE_DIR}/web/sw.js
          -P ${CMAKE_SOURCE_DIR}/web/make-sw.cmake
  DEPENDS budkeep speaker ${PAGE_OUT} ${CMAKE_SOURCE_DIR}/web/sw.js ${CMAKE_SOURCE_DIR}/web/make-sw.cmake
  COMMENT "Listing the site for its service worker"
  VERBATIM)
add_custom_target(service_worker ALL DEPENDS ${SW_OUT})

# Precompressed copies beside each file, for hosts that serve them as they
# are (nginx's gzip_static, most static hosts); -n keeps them reproducible.
set(SITE_GZ)
foreach(n budkeep.js budkeep.wasm)
  add_custom_command(OUTPUT ${SITE_DIR}/${n}.gz
    COMMAND gzip -9 -n -k -f ${SITE_DIR}/${n} DEPENDS budkeep)
  list(APPEND SITE_GZ ${SITE_DIR}/${n}.gz)
endforeach()
add_custom_command(OUTPUT ${SITE_DIR}/speaker.wasm.gz
  COMMAND gzip -9 -n -k -f ${SITE_DIR}/speaker.wasm DEPENDS speaker)
list(APPEND SITE_GZ ${SITE_DIR}/speaker.wasm.gz)
foreach(f ${PAGE_OUT} ${SW_OUT})
  add_custom_command(OUTPUT ${f}.gz COMMAND gzip -9 -n -k -f ${f} DEPENDS ${f})
  list(APPEND SITE_GZ ${f}.gz)
endforeach()
add_custom_target(site_gz ALL DEPENDS ${SITE_GZ})
