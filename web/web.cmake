# The browser build (emcmake cmake), included by CMakeLists.txt once the
# emulated PC and the game are defined: the web host and the page, with no
# SDL, libpng or GTest. The page's files go beside the output.

set(WEB_LIB ${CMAKE_SOURCE_DIR}/src/host/web/web_lib.js)
add_executable(budkeep ${CMAKE_SOURCE_DIR}/src/host/web/web.cpp)
target_link_libraries(budkeep PRIVATE budkeep_host_common)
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
