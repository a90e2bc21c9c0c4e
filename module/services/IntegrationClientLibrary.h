#pragma once
// Base classes of the service client objects: file <-> byte array helpers, and
// the controller layer's settings and plain result record.
#include <QByteArray>
#include <QString>

namespace Integrationclientlibrary {

using TByteDynArray = QByteArray;

// Result of a controller-layer call: 0 success, -1 the call raised an error.
class T_SALIDA {
public:
    int CODIGO_SALIDA = 0;
    QString DESCRIPCION_SALIDA;
};

class TIntegrationClientCustomObject {
public:
    TIntegrationClientCustomObject() = default;
    virtual ~TIntegrationClientCustomObject() = default;

    QString URL;

    // The whole file; raises EInOutError when it cannot be read.
    TByteDynArray FileToByteArray(const QString& pFileName) const;
    // Creates or overwrites the file with the bytes; raises EInOutError.
    void ByteArrayToFile(const TByteDynArray& pBytes, const QString& pFileName) const;

    // For descendants that register their contract; nothing here.
    virtual void RegisterInterfaceService() {}
};

class TControllerClientCustomObject {
public:
    TControllerClientCustomObject() = default;
    virtual ~TControllerClientCustomObject() = default;

    // Calls go through the SOAP runtime's proxy setting (KG_SOAP_PROXY) when
    // set, and straight to the service when not.
    bool UsaProxy = false;
    QString URLHTTPRIO;
    T_SALIDA SALIDA;
};

} // namespace Integrationclientlibrary
