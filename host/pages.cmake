# Packs the reader page and the PDF.js files it loads into the executable.
#
# The packer compresses each file with Brotli into one blob and writes a sorted index;
# the blob is pulled into an object file with the assembler's .incbin, which keeps the
# compile time of ~2.5 MB of data negligible. The set of keys must equal pages.manifest.

set(VELLEAF_PDFJS_DIR "${PROJECT_SOURCE_DIR}/node_modules/pdfjs-dist")
if(NOT EXISTS "${VELLEAF_PDFJS_DIR}/package.json")
  message(FATAL_ERROR "node_modules/pdfjs-dist is missing: run npm ci first")
endif()
file(READ "${VELLEAF_PDFJS_DIR}/package.json" _pdfjs_package)
string(JSON _pdfjs_version GET "${_pdfjs_package}" version)
if(NOT _pdfjs_version STREQUAL "6.1.200")
  message(FATAL_ERROR "node_modules/pdfjs-dist is ${_pdfjs_version}, not 6.1.200: run npm ci first")
endif()

add_executable(velleaf-pack tools/pack_pages.cpp)
target_compile_options(velleaf-pack PRIVATE ${VELLEAF_WARNINGS})
target_link_libraries(velleaf-pack PRIVATE velleaf_core PkgConfig::BROTLIENC)

# key=source pairs, one a line, in the order the packer reads them.
set(_web "${PROJECT_SOURCE_DIR}/web")
set(_pairs
  "/index.html=${_web}/index.html"
  "/styles.css=${_web}/styles.css"
  "/app.js=${_web}/app.js"
  "/boot.js=${_web}/boot.js"
  "/vendor/pdfjs/pdf.min.mjs=${VELLEAF_PDFJS_DIR}/legacy/build/pdf.min.mjs"
  "/vendor/pdfjs/pdf.worker.min.mjs=${VELLEAF_PDFJS_DIR}/legacy/build/pdf.worker.min.mjs"
  "/vendor/pdfjs/pdf_viewer.mjs=${VELLEAF_PDFJS_DIR}/legacy/web/pdf_viewer.mjs"
  "/vendor/pdfjs/pdf_viewer.css=${VELLEAF_PDFJS_DIR}/legacy/web/pdf_viewer.css")
set(_inputs
  "${_web}/index.html" "${_web}/styles.css" "${_web}/app.js" "${_web}/boot.js"
  "${VELLEAF_PDFJS_DIR}/legacy/build/pdf.min.mjs"
  "${VELLEAF_PDFJS_DIR}/legacy/build/pdf.worker.min.mjs"
  "${VELLEAF_PDFJS_DIR}/legacy/web/pdf_viewer.mjs"
  "${VELLEAF_PDFJS_DIR}/legacy/web/pdf_viewer.css")
# Every module of the reader; a new one needs only its key in pages.manifest.
file(GLOB _reader_modules CONFIGURE_DEPENDS LIST_DIRECTORIES false "${_web}/reader/*.js")
foreach(_file IN LISTS _reader_modules)
  get_filename_component(_name "${_file}" NAME)
  list(APPEND _pairs "/reader/${_name}=${_file}")
  list(APPEND _inputs "${_file}")
endforeach()
# wasm/ holds the image decoders (JPEG 2000, JBIG2 and CCITT fax, each with a script
# fall-back for engines without WebAssembly) and the colour-profile engine; iccs/ the
# CMYK profile. The QuickJS files there serve only PDF.js's scripting sandbox, which
# the reader never starts, so they stay out.
foreach(_folder cmaps standard_fonts wasm iccs)
  file(GLOB _files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${VELLEAF_PDFJS_DIR}/${_folder}/*")
  foreach(_file IN LISTS _files)
    get_filename_component(_name "${_file}" NAME)
    if(_folder STREQUAL "wasm" AND _name MATCHES "^quickjs-")
      continue()
    endif()
    list(APPEND _pairs "/vendor/pdfjs/${_folder}/${_name}=${_file}")
    list(APPEND _inputs "${_file}")
  endforeach()
endforeach()
list(JOIN _pairs "\n" _pairs_text)
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/pages.list" CONTENT "${_pairs_text}\n")

set(_blob "${CMAKE_CURRENT_BINARY_DIR}/pages.bin")
set(_index "${CMAKE_CURRENT_BINARY_DIR}/pages_index.cpp")
set(_manifest "${CMAKE_CURRENT_SOURCE_DIR}/pages.manifest")
add_custom_command(
  OUTPUT "${_blob}" "${_index}"
  COMMAND velleaf-pack "${_manifest}" "${CMAKE_CURRENT_BINARY_DIR}/pages.list" "${_blob}" "${_index}"
  DEPENDS velleaf-pack "${_manifest}" "${CMAKE_CURRENT_BINARY_DIR}/pages.list" ${_inputs}
  COMMENT "Packing the page files"
  VERBATIM)

set(VELLEAF_PAGES_BLOB "${_blob}")
configure_file(src/pages_blob.S.in "${CMAKE_CURRENT_BINARY_DIR}/pages_blob.S" @ONLY)
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/pages_blob.S" PROPERTIES OBJECT_DEPENDS "${_blob}")

add_library(velleaf_pages STATIC "${_index}" "${CMAKE_CURRENT_BINARY_DIR}/pages_blob.S")
target_link_libraries(velleaf_pages PUBLIC velleaf_core)
