#pragma once
// Parameters library of the ERP: keeps the parameter text a caller hands over
// (the grid's web links call SetParams before opening the address) and gives it
// back. Loaded by name ("VtxParams.dll").
//
// The text lives in the library for the process; GetParams returns a pointer to
// the library's own null-terminated UTF-16 copy, valid until the next SetParams.

extern "C" {
using TSetParams = void (*)(const char16_t* pStParametros);
using TGetParams = const char16_t* (*)();
__attribute__((visibility("default"))) void SetParams(const char16_t* pStParametros);
__attribute__((visibility("default"))) const char16_t* GetParams();
}
