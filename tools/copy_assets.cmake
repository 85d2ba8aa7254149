# For a cross build, which cannot run the generator it would build: copy the nine asset files
# from the run folder of a native build into this build's run folder (target `assets`, in ALL).
#   cmake -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DASSETS_FROM=$PWD/build/run
include(${CMAKE_CURRENT_LIST_DIR}/asset_files.cmake)
set(ASSETS_FROM "${CMAKE_SOURCE_DIR}/build/run" CACHE PATH
  "Run folder of a native build whose generated assets this build copies")
set(ASSET_INPUTS "")
set(ASSET_COPIES "")
foreach(name ${ASSET_NAMES})
  list(APPEND ASSET_INPUTS ${ASSETS_FROM}/${name})
  list(APPEND ASSET_COPIES COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ASSETS_FROM}/${name} ${RUN_DIR}/${name})
endforeach()
file(MAKE_DIRECTORY ${RUN_DIR}/images)
add_custom_command(
  OUTPUT ${ASSET_FILES}
  ${ASSET_COPIES}
  DEPENDS ${ASSET_INPUTS}
  COMMENT "Copying the nine asset files from ${ASSETS_FROM} (build the native tree first)"
  VERBATIM)
add_custom_target(assets ALL DEPENDS ${ASSET_FILES})
