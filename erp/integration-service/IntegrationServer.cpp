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
    if (m_forced && m_forced->count == 0)
        m_forced.reset();
}

std::optional<ForcedOutcome> IntegrationServer::forcedOutcome() const {
    QMutexLocker lock(&m_mutex);
    return m_forced;
}

std::optional<ForcedOutcome> IntegrationServer::takeForced() {
    QMutexLocker lock(&m_mutex);
    if (!m_forced)
        return std::nullopt;
    ForcedOutcome taken = *m_forced;
    if (m_forced->count > 0 && --m_forced->count == 0)
        m_forced.reset();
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
    bool accept = false;
    if (forced && forced->code != 200) {
        row.codReto = forced->code == -1 ? -1 : 0;
        row.codResp = forced->code == -1 ? 0 : forced->code;
        row.menResp = forced->message.isEmpty() ? defaultMessage(forced->code) : forced->message;
    } else if (key.guid.trimmed().isEmpty()) {
        row.codResp = 400;
        row.menResp = QStringLiteral("Solicitud rechazada por Quibo: el documento no trae GUID");
    } else if (bytes.isEmpty()) {
        row.codResp = 400;
        row.menResp = QStringLiteral("Solicitud rechazada por Quibo: el documento no trae archivo");
    } else if (const auto previous = m_log.acceptedIdentifier(key.empresa, key.guid)) {
        row.codResp = 409;
        row.menResp = QStringLiteral("El anexo %1 ya fue transferido a Quibo con identificador %2")
                          .arg(key.guid, *previous);
    } else {
        accept = true;
        row.codResp = 200;
        row.menResp = forced && !forced->message.isEmpty() ? forced->message : defaultMessage(200);
    }

    row = m_log.insertAttempt(row, accept);
    if (accept)
        m_files.put(row.idfQuib.toLongLong(), key.nombreArchivo, bytes);

    LoadResult result;
    result.row = row;
    if (row.codReto == -1) {
        result.codigo = -1;
    } else {
        result.codigo = row.codResp == 200 ? 0 : row.codResp;
    }
    result.descripcion = accept ? QStringLiteral("%1. Identificador Quibo: %2").arg(row.menResp, row.idfQuib)
                                : row.menResp;
    return result;
}

std::optional<StoredFile> IntegrationServer::fetch(const SearchKey& key) const {
    const double id = key.documento;
    if (!std::isfinite(id) || id <= 0 || id != std::floor(id) || id > 9.0e15)
        return std::nullopt;
    return m_files.get(static_cast<qint64>(id));
}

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
    if (colon >= 0)
        outcome.message = rest.mid(colon + 1);
    bool ok = false;
    outcome.code = code.trimmed().toInt(&ok);
    if (!ok) {
        if (error) *error = QStringLiteral("Código de respuesta no válido en \"%1\"").arg(text);
        return std::nullopt;
    }
    return outcome;
}

} // namespace kg::integration
