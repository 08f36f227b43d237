# Each layer's headers are named from the tree's top ("platform/qt/forms.h"),
# but found through a folder of the build that holds only that layer's source
# folder: a target finds the headers of the layers it links and no others, so
# that an include of a layer above does not compile.
function(pelnax_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
