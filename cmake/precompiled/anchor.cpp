// Compiled only to produce a precompiled header that the project's targets reuse.
