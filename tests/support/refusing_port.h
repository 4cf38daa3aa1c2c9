#pragma once

#include <string>

namespace test_support {

// A port of 127.0.0.1 where every connection is refused, for the program's whole life: a socket holds it
// bound without listening. A port that was only free a moment ago may meanwhile be taken by a server of
// another test running beside this one (one that stalls on purpose, say), and a database meant to be
// unreachable would then answer, or hang, instead of refusing.
int refusing_local_port();

// "http://127.0.0.1:<refusing_local_port()>/": a database address where nothing answers.
std::string refusing_database_url();

}  // namespace test_support
