#pragma once
// Library layer of the integration service client: one proxy per call, errors
// turned into SALIDA code -1 with the error text.
#include "module/services/IntegrationClientLibrary.h"
#include "module/services/SHTTPRIOServiceManager.h"

#include <memory>

class SoapHttpClient;

namespace Httprioclientlibrary {

using Shttprioservicemanager::T_KEY_QUIBO;
using Shttprioservicemanager::T_KEY_SEARCH_QUIBO;
using TByteDynArray = QByteArray;

class THTTPrioQuiboClientObject : public Integrationclientlibrary::TIntegrationClientCustomObject {
public:
    THTTPrioQuiboClientObject();

    T_KEY_QUIBO KEY;
    T_KEY_SEARCH_QUIBO SKEY;
    Shttprioservicemanager::T_SALIDA SALIDA;
    // Transport settings for the calls (time-outs, proxy); default when null.
    std::shared_ptr<SoapHttpClient> HTTPClient;

    // The file under SKEY; empty and SALIDA (-1, message) on any error,
    // SALIDA (0, "") on success.
    TByteDynArray GetFileUploadByKey();
    // Hands the bytes under KEY to the integration server; the result (or
    // (-1, message) on any error) is also left in SALIDA.
    Shttprioservicemanager::T_SALIDA LoadInIntegrationServer(const TByteDynArray& pBytes);
};

} // namespace Httprioclientlibrary
