/*
 * Wraps the library-layer client for callers that work with plain SALIDA fields. Each call copies
 * its key and URL into a new inner client, gives it a transport of its own, runs the operation and
 * copies the outcome back. KEY or SKEY, URL and UsaProxy must therefore be set before the call.
 */
#include "module/services/HTTPRIOControllerLibrary.h"

#include "module/services/HTTPRIOClientLibrary.h"
#include "platform/rtl/Exceptions.h"
#include "platform/soap/SoapClient.h"

namespace Httpriocontrollerlibrary {

namespace {

QString ErrorText(const std::exception& e) {
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message;
    return QString::fromLocal8Bit(e.what());
}

// Transport of the inner client: the runtime's proxy setting only when asked for.
std::shared_ptr<SoapHttpClient> TransportFor(bool usaProxy) {
    // Sending and receiving may each take up to 120000 ms, two minutes. Without usaProxy,
    // default-constructed settings replace whatever proxy the new client started with.
    auto http = std::make_shared<SoapHttpClient>();
    http->ReceiveTimeoutMs = 120000;
    http->SendTimeoutMs = 120000;
    if (!usaProxy) http->Proxy = SoapProxySettings();
    return http;
}

} // namespace

THTTPrioQuiboClientObject::THTTPrioQuiboClientObject() = default;

TByteDynArray THTTPrioQuiboClientObject::GetFileUploadByKey() {
    try {
        Httprioclientlibrary::THTTPrioQuiboClientObject inner;
        inner.SKEY = SKEY;
        inner.URL = URL;
        inner.HTTPClient = TransportFor(UsaProxy);
        TByteDynArray bytes = inner.GetFileUploadByKey();
        // The inner client catches errors of the service call itself, so those arrive here as code
        // -1 with empty bytes; the handlers below cover what fails around it, such as building the
        // transport.
        SALIDA.CODIGO_SALIDA = inner.SALIDA.CODIGO_SALIDA();
        SALIDA.DESCRIPCION_SALIDA = inner.SALIDA.DESCRIPCION_SALIDA();
        return bytes;
    } catch (const std::exception& e) {
        SALIDA.CODIGO_SALIDA = -1;
        SALIDA.DESCRIPCION_SALIDA = ErrorText(e);
    } catch (...) {
        SALIDA.CODIGO_SALIDA = -1;
        SALIDA.DESCRIPCION_SALIDA = QStringLiteral("Error desconocido llamando al servicio de integración");
    }
    return TByteDynArray();
}

T_SALIDA THTTPrioQuiboClientObject::LoadInIntegrationServer(const TByteDynArray& pBytes) {
    try {
        Httprioclientlibrary::THTTPrioQuiboClientObject inner;
        inner.KEY = KEY;
        inner.URL = URL;
        inner.HTTPClient = TransportFor(UsaProxy);
        // The returned value can be ignored because the inner client leaves the same code and text
        // in its SALIDA.
        inner.LoadInIntegrationServer(pBytes);
        SALIDA.CODIGO_SALIDA = inner.SALIDA.CODIGO_SALIDA();
        SALIDA.DESCRIPCION_SALIDA = inner.SALIDA.DESCRIPCION_SALIDA();
    } catch (const std::exception& e) {
        SALIDA.CODIGO_SALIDA = -1;
        SALIDA.DESCRIPCION_SALIDA = ErrorText(e);
    } catch (...) {
        SALIDA.CODIGO_SALIDA = -1;
        SALIDA.DESCRIPCION_SALIDA = QStringLiteral("Error desconocido llamando al servicio de integración");
    }
    return SALIDA;
}

} // namespace Httpriocontrollerlibrary
