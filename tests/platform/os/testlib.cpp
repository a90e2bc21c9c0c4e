// Small library loaded by the dynamic-library tests.
extern "C" __attribute__((visibility("default"))) int VtxSuma(int a, int b) { return a + b; }
extern "C" __attribute__((visibility("default"))) const char* VtxFileVersion() {
    return "FileVersion=2.4.1.7\nProductName=Vextor Prueba\nCompanyName=Vextor";
}
