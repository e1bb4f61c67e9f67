# kel_warnings(target): the project's warning set, applied to our own code only.
function(kel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<COMPILE_LANGUAGE:C>:-Wno-pedantic>
    $<$<BOOL:${KEL_WERROR}>:-Werror>)
endfunction()

# kel_sources(out dir...): the sources of a folder. Globbed so that a new file
# in a subsystem folder needs no edit of a shared list.
function(kel_sources out)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND found ${files})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
