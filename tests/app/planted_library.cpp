// A library with nothing in it: its name is looked for in the folders a program loads from.
extern "C" __declspec(dllexport) int lf_planted_marker() { return 1; }
