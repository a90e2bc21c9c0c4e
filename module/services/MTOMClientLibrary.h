#pragma once
// Client objects of the attachment store: the three key headers and
// TMTOMDBStoreNativeObject, which never lets an error out of a call.
#include "module/services/SMTOMServiceManager.h"

#include <memory>

class SoapHttpClient;

namespace Mtomclientlibrary {

using TByteDynArray = QByteArray;

// Attachment addressed by document GUID.
class T_KEY_HEADER_ATACHMENT {
public:
    int EMPRESA = 0;
    QString GUID;
    std::vector<SoapNode> HeaderElements() const;
};

// One attachment of a filed document: KEY the filing number, CURRENT the
// attachment number within it.
class T_KEY_DETAIL_ATACHMENT {
public:
    int EMPRESA = 0;
    int KEY = 0;
    int CURRENT = 0; // written unsigned
    std::vector<SoapNode> HeaderElements() const;
};

// Where a loaded file belongs.
class T_KEY_ATACHINFO {
public:
    int EMPRESA = 0;
    QString PROGRAMA;
    QString TABLA;
    QString LLAVE;
    QString ARCHIVO; // element FILE
    QString GUID;
    int TIPO = 0;
    std::vector<SoapNode> HeaderElements() const;
};

class TMTOMCustomObject {
public:
    TMTOMCustomObject();
    virtual ~TMTOMCustomObject() = default;

    Smtomservicemanager::T_SALIDA SALIDA;
    QString URL;
    // Transport settings for the calls (time-outs, proxy); default when null.
    std::shared_ptr<SoapHttpClient> HTTPClient;

    TByteDynArray FileToByteArray(const QString& pFileName) const;                     // raises EInOutError
    void ByteArrayToFile(const TByteDynArray& pBytes, const QString& pFileName) const; // raises EInOutError

    // Registers the attachment store contract with the SOAP runtime (again).
    virtual void RegisterInterfaceService();
};

class TMTOMDBStoreNativeObject : public TMTOMCustomObject {
public:
    TMTOMDBStoreNativeObject();

    T_KEY_HEADER_ATACHMENT KEY;
    T_KEY_DETAIL_ATACHMENT INFO;
    T_KEY_ATACHINFO DATA;

    Smtomservicemanager::T_SALIDA IsServiceOnline();
    // The attachment under INFO; on any error an empty array and SALIDA as it was.
    TByteDynArray GetFileFromNativeStorage();
    // The error of the last GetFileFromNativeStorage; empty when the service answered.
    QString ErrorArchivo;
    Smtomservicemanager::T_SALIDA LoadFileOnNativeStorage(const TByteDynArray& pBytes);
    Smtomservicemanager::T_SALIDA MigrateFileOnNativeStorage(const TByteDynArray& pBytes);
    Smtomservicemanager::T_SALIDA ViewListOfAttachments();
    Smtomservicemanager::T_SALIDA DropFileOnNativeStorage();
    Smtomservicemanager::T_SALIDA DropAllFilesOnNativeStorage();

private:
    template <typename Call>
    Smtomservicemanager::T_SALIDA Guarded(Call&& call);
};

} // namespace Mtomclientlibrary
