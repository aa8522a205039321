// Empty on purpose: the target it belongs to only compiles the precompiled core set for the
// programs of one file that link the core (cmake/PrecompiledHeaders.cmake).
