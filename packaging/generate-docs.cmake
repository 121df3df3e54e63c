# Writes the manual page and the three completion scripts by running the built executable, the
# same way a user's `brimlock completions bash` does, so they describe exactly that build.
#   cmake -DBRIMLOCK=<executable> -DOUT=<folder> -P generate-docs.cmake
foreach(job "manpage;brimlock.1" "completions;bash;brimlock.bash" "completions;zsh;_brimlock"
            "completions;fish;brimlock.fish")
  list(POP_BACK job file)
  execute_process(COMMAND ${BRIMLOCK} ${job} OUTPUT_FILE ${OUT}/${file}.tmp RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brimlock ${job} failed (${status})")
  endif()
  file(RENAME ${OUT}/${file}.tmp ${OUT}/${file})
endforeach()
