# Fails the build when a file of a layer includes a header of a layer that it may not use.
# Called by trelvix_layer() in the top CMakeLists.txt with LAYER, FOLDER (the layer's folder in
# the source tree), ALLOWED and FILES (lists separated by ",") and STAMP, the file it touches
# when every include is allowed; it makes the stamp's folder, which no generator makes for it.
cmake_minimum_required(VERSION 3.22)
string(REPLACE "," ";" allowed "${ALLOWED}")
list(REMOVE_ITEM allowed "")
string(REPLACE "," ";" files "${FILES}")
foreach(source IN LISTS files)
  file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${line}")
    if(NOT folder IN_LIST allowed)
      string(REPLACE ";" ", " may "${allowed}")
      message(FATAL_ERROR "${source}: ${line}\n"
                          "  ${FOLDER} may include only from: ${may}")
    endif()
  endforeach()
endforeach()
get_filename_component(stamp_folder "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${stamp_folder}")
file(TOUCH "${STAMP}")
