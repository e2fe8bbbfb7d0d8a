/*
 * Entry point: passes the arguments to run, which never returns.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { borvane::run(argc, argv); }
