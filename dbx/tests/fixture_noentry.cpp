// A driver library without an entry function (libdbxfixture_noentry.so), for the
// loader test.
extern "C" __attribute__((visibility("default"))) int dbxFixtureNothingHere() { return 0; }
