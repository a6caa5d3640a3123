/* A small shared library for the module loading test. */
int qorva_probe_add(int a, int b) { return a + b; }
