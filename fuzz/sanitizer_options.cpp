// Linked into every fuzz target: AddressSanitizer's defaults for them.
//
// quarantine_size_mb=16: a freed block waits in a quarantine before its
// memory is handed out again, so that a use after free is caught. With the
// default 256 MB every run's codec tables (a few hundred kilobytes, more for
// a wide image) came from memory not touched for hundreds of runs, and page
// faults took half of a small input's time; 16 MB still holds every block a
// run frees until well after the run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
