// Defines one empty function, so this source has something to compile.
void kgTestPchAnchor() {}
