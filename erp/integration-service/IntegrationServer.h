#pragma once
// What the integration server does with a document handed to it: refuse it when
// told to, answer 409 when the attachment was already accepted, otherwise accept
// it under a new Quibo identifier; every attempt leaves its GN_LGQIB row.
#include "erp/integration-service/IntegrationLogStore.h"
#include "erp/integration-service/QuiboFileStore.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <optional>

namespace kg::integration {

// Document key of an attempt (the T_KEY_QUIBO header).
struct DocumentKey {
    int empresa = 0;
    double documento = 0; // employee identification
    QString usuario;
    int flujo = 0;
    QString guid;
    QString nombreArchivo;
    int tipo = 0;
    int serie = 0;
    int subSerie = 0;
    int departamento = 0;
    QString nombre;
    QString apellido;
};

// Search key of a stored file (the T_KEY_SEARCH_QUIBO header).
struct SearchKey {
    double documento = 0; // Quibo identifier
    QString nombreArchivo;
    int serie = 0;
    int subSerie = 0;
    int departamento = 0;
};

// Outcome forced on the next attempts. Code 200 accepts; -1 records a failed
// call (COD_RETO -1); any other code is a refusal with that COD_RESP.
struct ForcedOutcome {
    int code = 0;
    QString message;
    int count = 1; // attempts it applies to; -1 = until cleared
};

struct LoadResult {
    int codigo = 0;      // CODIGO_SALIDA: 0 accepted, else COD_RESP (or -1)
    QString descripcion; // DESCRIPCION_SALIDA
    LogRow row;          // the row written
};

class IntegrationServer {
public:
    IntegrationServer(const QString& databaseFile, const QString& fileFolder);

    // Raises EDatabaseError / EInOutError when the log or the file cannot be written.
    LoadResult load(const DocumentKey& key, const QByteArray& bytes);
    // Empty when nothing is stored under the identifier.
    std::optional<StoredFile> fetch(const SearchKey& key) const;

    void setForcedOutcome(const std::optional<ForcedOutcome>& outcome);
    std::optional<ForcedOutcome> forcedOutcome() const;

    IntegrationLogStore& log() { return m_log; }
    QuiboFileStore& files() { return m_files; }

private:
    std::optional<ForcedOutcome> takeForced();

    IntegrationLogStore m_log;
    QuiboFileStore m_files;
    mutable QMutex m_mutex;
    std::optional<ForcedOutcome> m_forced;
};

// "CODE[:MESSAGE][@COUNT]" as given on the command line or the control call.
std::optional<ForcedOutcome> ParseForcedOutcome(const QString& text, QString* error = nullptr);

} // namespace kg::integration
