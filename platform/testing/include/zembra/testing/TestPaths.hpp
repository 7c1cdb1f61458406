// The folders and files a test program reaches at run time: where its screenshots go, its data, the
// client's modules, a program it starts. The build writes them into one small source of the program's
// own (zembra_test_paths, cmake/ZembraTesting.cmake) instead of compile definitions, so that no other
// object of the program carries the build's absolute folder, and a compiler cache serves a clone of
// the repository in any folder.
#pragma once

namespace zembra::testing {

// The value the program was built with for `name` (e.g. "Screenshots"); aborts, naming it, when the
// program was built without it.
const char* TestPath(const char* name);

} // namespace zembra::testing
