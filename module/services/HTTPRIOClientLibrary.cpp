/*
 * Runs the two calls of the integration service and reports how they went as a code and a text
 * instead of an exception. Each method obtains a service proxy, attaches its key as headers (SKEY
 * to fetch, KEY to load) and then calls the operation. Both write SALIDA, so a caller must read it
 * before the next call.
 */
#include "module/services/HTTPRIOClientLibrary.h"

#include "platform/rtl/Exceptions.h"
#include "platform/soap/SoapClient.h"

namespace Httprioclientlibrary {

namespace {

// A platform Exception carries its text as a QString; other exceptions offer only what(), read
// here in the local 8-bit encoding.
QString ErrorText(const std::exception& e) {
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message;
    return QString::fromLocal8Bit(e.what());
}

} // namespace

THTTPrioQuiboClientObject::THTTPrioQuiboClientObject() = default;

TByteDynArray THTTPrioQuiboClientObject::GetFileUploadByKey() {
    try {
        auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(false, URL, HTTPClient);
        service->SendHeaders(SKEY.HeaderElements());
        TByteDynArray bytes = service->GetFileUploadByKey();
        // Success is written out because SALIDA may still hold the -1 of an earlier call.
        SALIDA.SetCODIGO_SALIDA(0);
        SALIDA.SetDESCRIPCION_SALIDA(QString());
        return bytes;
    } catch (const std::exception& e) {
        SALIDA.SetCODIGO_SALIDA(-1);
        SALIDA.SetDESCRIPCION_SALIDA(ErrorText(e));
    } catch (...) {
        SALIDA.SetCODIGO_SALIDA(-1);
        SALIDA.SetDESCRIPCION_SALIDA(QStringLiteral("Error desconocido llamando al servicio de integración"));
    }
    return TByteDynArray();
}

Shttprioservicemanager::T_SALIDA THTTPrioQuiboClientObject::LoadInIntegrationServer(const TByteDynArray& pBytes) {
    Shttprioservicemanager::T_SALIDA result;
    try {
        auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(false, URL, HTTPClient);
        service->SendHeaders(KEY.HeaderElements());
        result = service->LoadInIntegrationServer(pBytes);
    } catch (const std::exception& e) {
        result = Shttprioservicemanager::T_SALIDA();
        result.SetCODIGO_SALIDA(-1);
        result.SetDESCRIPCION_SALIDA(ErrorText(e));
    } catch (...) {
        result = Shttprioservicemanager::T_SALIDA();
        result.SetCODIGO_SALIDA(-1);
        result.SetDESCRIPCION_SALIDA(QStringLiteral("Error desconocido llamando al servicio de integración"));
    }
    // Runs on both paths, so a code returned by the server reaches SALIDA unchanged, just as the
    // -1 set above does.
    SALIDA.SetCODIGO_SALIDA(result.CODIGO_SALIDA());
    SALIDA.SetDESCRIPCION_SALIDA(result.DESCRIPCION_SALIDA());
    return result;
}

} // namespace Httprioclientlibrary
