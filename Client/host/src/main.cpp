/*
 * Passes the command line to ClientMain, whose result becomes the process's exit code.
 */
#include "kvClientAppInit.hpp"

int main(int argc, char** argv) { return kv::host::ClientMain(argc, argv); }
