# How the program is linked, with its start in mind: every shared library it names is loaded and
# relocated at each start, before main, whether anything calls it then or not.
#
# Libraries that only host services need, services that no page has called at start, come from
# their static archives where Debian has them: the linker takes just the objects the program
# calls, and the kernel pages them in at their first call (libsodium for the updater's
# signatures; its ISC licence allows it).

# An imported target `kwenlo::<name>` for the static archive `archive` (a file name).
function(kwenlo_static_archive name archive)
  find_library(KWENLO_${name}_ARCHIVE NAMES ${archive} REQUIRED)
  add_library(kwenlo::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(kwenlo::${name} PROPERTIES IMPORTED_LOCATION ${KWENLO_${name}_ARCHIVE})
endfunction()
kwenlo_static_archive(sodium libsodium.a)

# Link options of the program, and of the start-up benchmark's probe of it.
function(kwenlo_program_link_options target)
  # Only the shared libraries the program calls are loaded (the Brotli decoder's library comes
  # without the encoder's, which only build tools use); relocations are resolved and made
  # read-only at start, as Debian's hardened programs are.
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-z,relro,-z,now)
endfunction()
