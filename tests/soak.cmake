# budkeep_soak (tests/soak.cc): random whole runs, each in a process of its
# own. `make soak` plays it long in the ASan build; there, `make test` plays
# a short round of it too.
add_executable(budkeep_soak tests/soak.cc)
target_link_libraries(budkeep_soak PRIVATE budkeep_host)
if(BUDKEEP_SANITIZE)
  add_test(NAME soak COMMAND budkeep_soak --runs 300 --seconds 40 --jobs 4)
  set_tests_properties(soak PROPERTIES TIMEOUT 300)
endif()
