#pragma once
// Demo data: companies, users with different rights, service addresses, the
// integration log in every state and its attachment rows.
#include "erp/app-server/Database.h"

namespace kg::appserver {

struct DemoOptions {
    QString password; // of every demo user (hashed before it is stored)
    QString integrationUrl = QStringLiteral("http://127.0.0.1:8081/"); // "G" rows
    QString attachmentUrl = QStringLiteral("http://127.0.0.1:8082/");  // "M" rows
    QByteArray secretKey; // the server's key: the mailbox passwords are stored sealed with it
    // Folder of the demo Word combination's template and data file, with a
    // trailing "/"; empty: DefaultWordFolder().
    QString wordFolder;
};

// The Word combinations' default folder on this machine: the desktop folder
// (XDG) + "Vextor Combinacion Word/". The demo server runs next to the client.
QString DefaultWordFolder();

// Replaces the contents of the demo tables, in one transaction.
void SeedDemoData(Database& db, const DemoOptions& options);

// Notes of the integration log form (personal and generic, form-level and bound
// to log rows) with an employee and a file, and the demo users' mailbox
// passwords, sealed; replaces what those tables held.
void SeedDemoNotes(Database& db, const DemoOptions& options);

// Appends `count` log rows for `company` (RMT_LOGE from `firstRmt`), with the
// joined rows they need and the company row itself; for load tests and benchmarks.
void SeedBulkLog(Database& db, int company, int count, int firstRmt = 100000);

} // namespace kg::appserver
