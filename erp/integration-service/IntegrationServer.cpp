/*
 * Turns a document transfer into a log row and, when it is accepted, a stored file. load copies
 * the key into a LogRow, stages the bytes and gives insertAttempt two callbacks that run inside
 * the log's transaction: one decides the outcome, the other places the file. The row as written
 * then becomes the caller's answer. A forced outcome, shared between calls under m_mutex, can
 * override the decision. fetch reads a file back by identifier without consulting the log.
 */
#include "erp/integration-service/IntegrationServer.h"

#include "platform/rtl/Exceptions.h"

#include <QMutexLocker>
#include <cmath>

namespace kg::integration {

namespace {

QString defaultMessage(int code) {
    switch (code) {
    case 200: return QStringLiteral("Documento recibido por Quibo");
    case -1: return QStringLiteral("No se pudo establecer comunicación con Quibo");
    case 400: return QStringLiteral("Solicitud rechazada por Quibo: datos del documento no válidos");
    case 401: return QStringLiteral("Solicitud rechazada por Quibo: credenciales no válidas");
    case 404: return QStringLiteral("Solicitud rechazada por Quibo: serie o subserie inexistente");
    default: return QStringLiteral("Solicitud rechazada por Quibo (código %1)").arg(code);
    }
}

} // namespace

IntegrationServer::IntegrationServer(const QString& databaseFile, const QString& fileFolder)
    : m_log(databaseFile), m_files(fileFolder) {}

void IntegrationServer::setForcedOutcome(const std::optional<ForcedOutcome>& outcome) {
    QMutexLocker lock(&m_mutex);
    m_forced = outcome;
    // A count of 0, as "409@0" parses to, clears the outcome. If 0 were stored, takeForced would
    // hand it out without end, as it does -1.
    if (m_forced && m_forced->count == 0) m_forced.reset();
}

std::optional<ForcedOutcome> IntegrationServer::forcedOutcome() const {
    QMutexLocker lock(&m_mutex);
    return m_forced;
}

std::optional<ForcedOutcome> IntegrationServer::takeForced() {
    QMutexLocker lock(&m_mutex);
    if (!m_forced) return std::nullopt;
    ForcedOutcome taken = *m_forced;
    // With count 2 the first call leaves 1 and the second reaches 0 and clears the outcome; -1
    // skips the decrement. Reading and counting under one lock keeps two simultaneous loads from
    // both using the last attempt.
    if (m_forced->count > 0 && --m_forced->count == 0) m_forced.reset();
    return taken;
}

LoadResult IntegrationServer::load(const DocumentKey& key, const QByteArray& bytes) {
    LogRow row;
    row.codEmpr = key.empresa;
    row.casCont = key.flujo;
    row.adjGuid = key.guid;
    row.codDepa = key.departamento;
    row.codSedc = key.serie;
    row.codSudc = key.subSerie;
    row.codDocu = key.tipo;
    row.codUsua = key.usuario;
    row.nomFile = key.nombreArchivo;
    row.codEmpl = key.documento;

    const std::optional<ForcedOutcome> forced = takeForced();
    auto decide = [&](LogRow& r, const std::optional<QString>& previous) {
        // A forced 200 does not return here: the document still has to pass the checks below, and
        // only the message can differ.
        if (forced && forced->code != 200) {
            r.codReto = forced->code == -1 ? -1 : 0;
            r.codResp = forced->code == -1 ? 0 : forced->code;
            r.menResp = forced->message.isEmpty() ? defaultMessage(forced->code) : forced->message;
            return false;
        }
        if (key.guid.trimmed().isEmpty()) {
            r.codResp = 400;
            r.menResp = QStringLiteral("Solicitud rechazada por Quibo: el documento no trae GUID");
            return false;
        }
        if (bytes.isEmpty()) {
            r.codResp = 400;
            r.menResp = QStringLiteral("Solicitud rechazada por Quibo: el documento no trae archivo");
            return false;
        }
        // acceptedIdentifier matches only rows with codReto 0 and codResp 200, so a refused
        // attempt does not block a later one with the same GUID.
        if (previous) {
            r.codResp = 409;
            r.menResp =
                QStringLiteral("El anexo %1 ya fue transferido a Quibo con identificador %2").arg(key.guid, *previous);
            return false;
        }
        r.codResp = 200;
        r.menResp = forced && !forced->message.isEmpty() ? forced->message : defaultMessage(200);
        return true;
    };

    // The file is put in place inside the log transaction, so an accepted row
    // never lacks its file; its bytes are written and synced before, outside
    // the transaction, which then holds the log's write lock only for a rename
    // (a refused attempt's bytes go with `staged`).
    QuiboFileStore::Staged staged;
    // Empty bytes are not staged; decide refuses them, so place never runs on an empty `staged`.
    if (!bytes.isEmpty()) staged = m_files.stage(key.nombreArchivo, bytes);
    const auto [written, accept] =
        m_log.insertAttempt(row, decide, [&](const LogRow& r) { m_files.place(staged, r.idfQuib.toLongLong()); });
    row = written;

    LoadResult result;
    result.row = row;
    if (row.codReto == -1) {
        result.codigo = -1;
    } else {
        // Acceptance is 200 in the log but 0 for the caller; a refusal such as 409 passes through
        // unchanged.
        result.codigo = row.codResp == 200 ? 0 : row.codResp;
    }
    result.descripcion =
        accept ? QStringLiteral("%1. Identificador Quibo: %2").arg(row.menResp, row.idfQuib) : row.menResp;
    return result;
}

std::optional<StoredFile> IntegrationServer::fetch(const SearchKey& key) const {
    const double id = key.documento;
    // The identifier arrives as a double. 9.0e15 lies below 2^53 (about 9.007e15), up to which a
    // double holds whole numbers exactly, so the cast cannot land on a neighbouring identifier.
    // NaN, 0 and 100001.5 find nothing.
    if (!std::isfinite(id) || id <= 0 || id != std::floor(id) || id > 9.0e15) return std::nullopt;
    return m_files.get(static_cast<qint64>(id));
}

// Cuts at the last "@" first, then at the first ":", so "409:a:b@2" gives code 409, message "a:b"
// and count 2. A message holding "@" needs a count after it: "400:a@b" fails because "b" is not a
// number.
std::optional<ForcedOutcome> ParseForcedOutcome(const QString& text, QString* error) {
    QString rest = text.trimmed();
    ForcedOutcome outcome;
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        bool ok = false;
        outcome.count = rest.mid(at + 1).toInt(&ok);
        if (!ok || outcome.count < -1) {
            if (error) *error = QStringLiteral("Número de intentos no válido en \"%1\"").arg(text);
            return std::nullopt;
        }
        rest = rest.left(at);
    }
    const int colon = rest.indexOf(QLatin1Char(':'));
    const QString code = colon >= 0 ? rest.left(colon) : rest;
    if (colon >= 0) outcome.message = rest.mid(colon + 1);
    bool ok = false;
    outcome.code = code.trimmed().toInt(&ok);
    if (!ok) {
        if (error) *error = QStringLiteral("Código de respuesta no válido en \"%1\"").arg(text);
        return std::nullopt;
    }
    return outcome;
}

} // namespace kg::integration
