# How the program's executable is linked; the start-up benchmark's probe of the program is
# linked the same way, since what happens before main is part of the start.
function(kwenlo_program_link_options target)
  # Relocations resolved and made read-only at start, as Debian's hardened programs are.
  target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
endfunction()
