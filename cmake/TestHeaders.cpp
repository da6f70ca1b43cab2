// The object that carries the test executables' shared precompiled headers.
