# Adds every subfolder of DIR that has a CMakeLists.txt, so that a new generator, test area,
# benchmark or fuzz target joins the build without touching a shared file.
function(kwenlo_add_subfolders dir)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  foreach(entry IN LISTS entries)
    if(EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
