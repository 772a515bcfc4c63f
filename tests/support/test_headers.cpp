// Carries the tests' precompiled headers (tests/CMakeLists.txt: test_headers); no code of its own.
