/*
 * Registers the two remote functions through which a session reads and changes its own mailbox
 * password. Both find the GN_USUAR row by the session's user code, ignoring case. Reading opens
 * the sealed text before it answers; writing seals the new text before it reaches the database.
 */
#include "erp/app-server/AppServer.h"
#include "erp/app-server/Mailbox.h"

namespace kg::appserver {

void RegisterMailboxFunctions(AppServer& server) {
    // The lambdas keep a reference to this database, which must outlive the registered functions.
    Database& db = server.db();
    // Only the caller's own row: the user code comes from the session, never from the request.
    server.RegisterFunction(
        QStringLiteral("MailboxCredentials"),
        [&db](const Session& s, const std::vector<Variant>&) {
            const ResultSet rs = db.Select(QStringLiteral("SELECT COD_USUA, NOM_USUA, USU_MBOX FROM GN_USUAR "
                                                          "WHERE UPPER(COD_USUA) = UPPER(:P_COD_USUA)"),
                                           [&](const QString&) { return Variant(s.user); });
            // A session user without a row gets three empty texts, not an error.
            if (rs.rows.empty()) return std::vector<Variant>{QString(), QString(), QString()};
            const auto text = [&](int i) { return VarToStr(rs.rows[0][size_t(i)]).trimmed(); };
            // The sealed column is read with the server's own rights, never through a client's query.
            const QString sealed = VarToStr(db.ReadSecret(QStringLiteral("GN_USUAR"), QStringLiteral("PAS_MBOX"),
                                                          QStringLiteral("COD_USUA"), rs.rows[0][0]))
                                       .trimmed();
            // Raises if the text does not open with the current key, so the name and mailbox user
            // are not returned either.
            return std::vector<Variant>{text(1), text(2), OpenMailboxPassword(sealed)};
        },
        AppServer::FunctionAccess::Info);
    server.RegisterFunction(
        QStringLiteral("SetMailboxPassword"),
        [&db](const Session& s, const std::vector<Variant>& args) {
            // A call without arguments counts as an empty password, which is stored as NULL below
            // and so clears the mailbox password.
            const QString sealed = SealMailboxPassword(args.empty() ? QString() : VarToStr(args[0]));
            db.Execute(
                QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = :P_PAS_MBOX WHERE UPPER(COD_USUA) = UPPER(:P_COD_USUA)"),
                [&](const QString& n) {
                    return n.toUpper() == QLatin1String("P_PAS_MBOX")
                               ? (sealed.isEmpty() ? Variant::Null() : Variant(sealed))
                               : Variant(s.user);
                });
            return std::vector<Variant>{};
        },
        AppServer::FunctionAccess::Info);
}

} // namespace kg::appserver
