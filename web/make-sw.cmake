# Writes the site's service worker from its template: every file of the
# site (but the worker and the .gz copies) with its SHA-256, and a version
# named by them all, so that any change to any file is a new version.
#
#   cmake -DSITE_DIR=<site folder> -DTEMPLATE=<web/sw.js> -P make-sw.cmake
if(NOT SITE_DIR OR NOT TEMPLATE)
  message(FATAL_ERROR "usage: cmake -DSITE_DIR=<site folder> -DTEMPLATE=<web/sw.js> -P make-sw.cmake")
endif()
foreach(n index.html budkeep.js budkeep.wasm)
  if(NOT EXISTS ${SITE_DIR}/${n})
    message(FATAL_ERROR "${SITE_DIR} has no ${n}: not a built site")
  endif()
endforeach()

file(GLOB names RELATIVE ${SITE_DIR} ${SITE_DIR}/*)
list(SORT names)
set(SW_FILES "")
set(all "")
foreach(n ${names})
  if(n STREQUAL "sw.js" OR n MATCHES "\\.gz$" OR IS_DIRECTORY ${SITE_DIR}/${n})
    continue()
  endif()
  if(NOT n MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "${n}: a site file's name goes into the worker as it is")
  endif()
  file(SHA256 ${SITE_DIR}/${n} h)
  string(APPEND SW_FILES "  '${n}': '${h}',\n")
  string(APPEND all "${n} ${h}\n")
endforeach()
string(SHA256 v "${all}")
string(SUBSTRING ${v} 0 16 SW_VERSION)
# Left as it is when nothing changed: its .gz copy is not made again.
configure_file(${TEMPLATE} ${SITE_DIR}/sw.js @ONLY)
