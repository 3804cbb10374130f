# Builds the page with Vite into PAGE_OUT. Run as: cmake -DUI_DIR=... -DPAGE_OUT=... -P build_page.cmake
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR
    "The page's node packages are missing (${UI_DIR}/node_modules). "
    "Run `npm ci` in ui/ (scripts/setup.sh does) and build again.")
endif()
find_program(NODE node REQUIRED)
execute_process(COMMAND ${NODE} node_modules/.bin/tsc --noEmit
  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The page does not type-check")
endif()
execute_process(COMMAND ${NODE} node_modules/.bin/vite build --logLevel warn --outDir ${PAGE_OUT} --emptyOutDir
  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The page build failed")
endif()
