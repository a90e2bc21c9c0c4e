#pragma once
// Controller layer of the integration service client, the one the form uses:
// each call delegates to a library-layer client made for that call.
#include "module/services/IntegrationClientLibrary.h"
#include "module/services/SHTTPRIOServiceManager.h"

namespace Httpriocontrollerlibrary {

using Integrationclientlibrary::T_SALIDA;
using Shttprioservicemanager::T_KEY_QUIBO;
using Shttprioservicemanager::T_KEY_SEARCH_QUIBO;
using TByteDynArray = QByteArray;

class THTTPrioQuiboClientObject : public Integrationclientlibrary::TControllerClientCustomObject {
public:
    THTTPrioQuiboClientObject();

    T_KEY_QUIBO KEY;
    T_KEY_SEARCH_QUIBO SKEY;
    QString URL;

    // Never raise: an error leaves SALIDA (-1, message) and an empty array.
    TByteDynArray GetFileUploadByKey();
    T_SALIDA LoadInIntegrationServer(const TByteDynArray& pBytes);
};

} // namespace Httpriocontrollerlibrary
